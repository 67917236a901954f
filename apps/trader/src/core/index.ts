// Public surface of the application core.
// The bus first: it is the first of the window's shared services to exist.
export { log } from './log'
export {
  bus, BRIDGED_EVENTS, busOnMany, busOffMany, createCrossBus, setShownCharts, shownChartIds, chartTarget,
  type BusHandler, type BusHandlers, type BusEvents, type BusEventName, type CrossBus, type AccountSwitch,
} from './bus'
export * from './api'
export {
  $toastSuccess,
  $toastError,
  $toastInfo,
  $toastWarn,
  $toastErrorsCallback,
  $toastConfirmation,
  AlertsToast,
  confirmState,
  type ConfirmState,
  type ConfirmOptions,
} from './services/toasts'
export { useSound, setSoundRegistry, type SoundType, type PlayOptions } from './sound/useSound'
export { useSettingsStore, type AppSettings } from './stores/settings'
export { useThemeStore, type ThemeState } from './stores/theme'
export { BUILT_IN_THEMES, type ThemeDefinition, type ThemeColors } from './stores/themes'
export { useBrokerStore, type BrokerInfo, type SavedAccount } from './stores/broker'
export {
  useAuthStore,
  loginNumberText,
  type AuthSession,
  type TradingAccount,
  type AccessPermission,
  type LoginRequest,
  type LoginResponse,
} from './stores/auth'
export { storageKey, createAppPersistence, readPersistedState } from './stores/persist'
export { useAuth } from './composables/useAuth'
export { useBroker } from './composables/useBroker'
export { useDeviceInfo, type DeviceInfo } from './composables/useDeviceInfo'
export { useSettings } from './composables/useSettings'
export {
  useNativeModal,
  nativeModalLabel,
  nativeModalUrl,
  popupFeatures,
  type NativeModalOptions,
} from './composables/useNativeModal'
export { useAccounts } from './composables/useAccounts'
export {
  useTradingGroups,
  calculateTotalGroups,
  type TradingGroupMenuItem,
  type TradingGroupItemData,
} from './composables/useTradingGroups'
export { useAccountReset } from './composables/useAccountReset'
export { useAccountStore, type AccountStatus, type DemoAccountRequest } from './stores/account'
export { useTradingGroupStore, type TradingGroup } from './stores/tradingGroup'
export { useBalanceStore, type BalanceMovement } from './stores/balance'
export { MODAL_EVENT_KEY } from './modal/modalPage'
export { default as PButton } from './components/PButton.vue'
export { default as PDialog } from './components/PDialog.vue'
export { default as ConfirmDialog } from './components/ConfirmDialog.vue'
export { default as AppRoot } from './AppRoot.vue'
export {
  setWidgetLookup,
  findWidgetEntry,
  setTabOpener,
  openTab,
  setTabCloser,
  closeTabs,
  cmdShortcut,
  type WidgetEntry,
  type TabOpenRequest,
  type TabOpener,
  type TabMatch,
  type TabCloseMatch,
  type WidgetDescriptor,
  type WidgetDefinition,
  type WidgetScreen,
  type WidgetShortcut,
  type ShortcutModifier,
} from './widgets'
export { loginWidgets } from './login/widgets'
export { corePages, LoginPage } from './pages'
export { SOUND_TABLE, mountWithRetry, dismissLoader, installDevToolsHints } from './startup'
export { nativeCommand } from './native'
export { installHostDownloads } from './downloads'
// The host's facilities the layers above core use; features may import the host themselves.
export { dialog, notification, currentWindowLabel, closeCurrentWindow, isInHost, emit as emitToOtherWindows } from '@/host'
export * from './updates'
