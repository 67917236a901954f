import { computed, onBeforeUnmount, ref, shallowRef, watch } from 'vue'
import type { IconDefinition } from '@/kit'
import { storeToRefs } from 'pinia'
import { BookOpen, Bell, Bot, Briefcase, ChartCandlestick, History, ListOrdered, LogIn, LogOut, Plus, Trash2, UserPlus, Users } from 'lucide-vue-next'
import { log, $toastSuccess, bus, chartTarget, dialog, useAuth, useAuthStore, useBroker, useBrokerStore, useNativeModal, useSound, type SavedAccount } from '@/core'
import { findWidgetDescriptor, workspacePorts } from '../setup'

export interface RailMenuItem {
  key: string
  label: string
  icon?: IconDefinition
  image?: string
  route?: string
  shortcut?: string
  children?: RailMenuItem[]
  count?: number
  data?: Record<string, unknown>
  onSelect?: (item: RailMenuItem) => void
  command?: () => void
  contextMenuActions?: Array<{ label: string; icon?: IconDefinition; command: () => void }>
}

export const isActionable = (item: RailMenuItem) => !!(item.onSelect || item.command || item.route)

export function openWidgetFromMenu(widgetId: string): void {
  const widget = findWidgetDescriptor(widgetId)
  if (widget) bus.emit('widget:open-from-menu', { widget, fromMenu: true })
}

const withScheme = (server: string) => (server.startsWith('http') ? server : `https://${server}`)

/**
 * Signs in to a saved account. While the login runs no session token is held, and a failed
 * login restores the previous broker and session, so no request or socket ever carries one
 * broker's token to another broker's server.
 */
export async function switchToSavedAccount(account: SavedAccount): Promise<boolean> {
  const brokers = useBrokerStore()
  const auth = useAuthStore()
  const login = String(account.login)
  log.info('🔄 Cambiando a cuenta:', login)
  bus.emit('account:switch', { login, broker: account })
  const previousBroker = brokers.selectedBroker
  const previousToken = auth.token
  auth.token = ''
  brokers.setBroker(account)
  try {
    await auth.login({ server: withScheme(account.server), login: Number(account.login), password: account.password })
  } catch (e) {
    brokers.setBroker(previousBroker)
    if (!auth.token) auth.token = previousToken
    log.error('❌ Error conectando a cuenta:', e)
    return false
  }
  bus.emit('account:switched', { login, broker: account })
  useSound().playConnect()
  $toastSuccess(`🔑 Conectado a cuenta ${login}`)
  return true
}

export function isConnectedAccount(
  account: Pick<SavedAccount, 'uuid' | 'login' | 'token'>,
  selectedUuid: string | undefined,
  userNumber: unknown,
  token: string,
): boolean {
  return selectedUuid === account.uuid && String(userNumber ?? '') === String(account.login) && token === account.token
}

/** Removes the first saved account with this broker and login, after the user agrees. */
export async function removeSavedAccount(account: Pick<SavedAccount, 'uuid' | 'login' | 'name'>): Promise<boolean> {
  if (!(await dialog.confirm(`¿Eliminar la cuenta "${account.name} - ${account.login}"?`))) return false
  const brokers = useBrokerStore()
  const i = brokers.activeBrokers.findIndex((a) => a.uuid === account.uuid && a.login === account.login)
  if (i >= 0) brokers.activeBrokers.splice(i, 1)
  $toastSuccess('🗑️ Cuenta eliminada')
  return true
}

// The rail's own modal windows: the only openers of the connect and demo-account windows.
let railModals: ReturnType<typeof useNativeModal> | null = null
function openNativeModal(path: string, title: string) {
  railModals ??= useNativeModal()
  return railModals.openModal(path, {}, { width: 700, height: 700, title, resizable: true })
}

const accountsActions = [
  {
    key: 'account-connect', label: 'Conectar nueva cuenta', icon: UserPlus,
    command: () => openNativeModal('/auth/login', 'Conectar a nueva cuentas').catch((e) => log.error('❌ Error abriendo modal de conexión:', e)),
  },
  {
    key: 'account-demo', label: 'Crear cuenta demo', icon: Plus,
    command: () => openNativeModal('/auth/demo', 'Crear cuenta demo').catch((e) => log.error('❌ Error abriendo modal de demo:', e)),
  },
]

/** Saved accounts grouped by broker, in order of first appearance. */
export function groupAccounts(accounts: SavedAccount[], isConnected: (a: SavedAccount) => boolean): RailMenuItem[] {
  const groups = new Map<string, RailMenuItem>()
  for (const a of accounts) {
    let g = groups.get(a.uuid)
    if (!g) {
      g = { key: `broker-${a.uuid}`, label: a.name, image: a.logo, children: [] }
      groups.set(a.uuid, g)
    }
    g.children!.push({
      key: `account-${a.uuid}-${a.login}`,
      label: `${a.login}: ${a.first_name ?? ''} ${a.last_name ?? ''}`.trim(),
      data: { ...a, isConnected: isConnected(a) },
      contextMenuActions: [
        {
          label: 'Conectar', icon: LogIn,
          command: () => void switchToSavedAccount(a).catch((e) => log.error('❌ Error conectando a cuenta:', e)),
        },
        { label: 'Eliminar cuenta', icon: Trash2, command: () => void removeSavedAccount(a) },
      ],
    })
  }
  return [...groups.values()]
}

export function useLeftRailMenu() {
  const { isAuthed, loggedUser, token, logout } = useAuth()
  const { activeBrokers, selectedBroker } = useBroker()
  const botsView = workspacePorts().bots()
  const { bots, runningCount } = botsView
  const accountItems = shallowRef<RailMenuItem[]>([])
  const botItems = shallowRef<RailMenuItem[]>([])
  const lastChartId = ref(0)

  function buildAccounts() {
    const connected = (a: SavedAccount) =>
      isConnectedAccount(a, (selectedBroker.value as { uuid?: string } | null)?.uuid, loggedUser.value?.number, token.value)
    const groups = groupAccounts(activeBrokers.value, connected)
    for (const g of groups) {
      for (const item of g.children ?? []) {
        item.onSelect = (it) => {
          const acc = it.data as (SavedAccount & { isConnected: boolean }) | undefined
          if (!acc || acc.isConnected) return
          const { isConnected: _c, ...account } = acc
          void switchToSavedAccount(account as SavedAccount)
        }
      }
    }
    accountItems.value = groups
  }

  function buildBots() {
    botItems.value = [
      { key: 'botsList', label: 'Bot Manager', route: 'botsList' },
      ...bots.value.map((b) => ({
        key: `bot-${b.id}`,
        label: b.name,
        data: { botId: b.id, status: botsView.getBotStatus(b.id) },
        // A chart a workspace shows: the remembered one may belong to a workspace rebuilt since.
        onSelect: () => bus.emit('bot:select-for-chart', { botId: b.id, chartId: chartTarget(lastChartId.value) }),
      })),
    ]
  }

  async function initializeDynamicData() {
    try {
      buildAccounts()
      await botsView.refreshList()
      buildBots()
    } catch (e) {
      log.error('❌ Error cargando accounts:', e)
    }
  }

  watch([activeBrokers, selectedBroker, loggedUser, token], buildAccounts, { deep: true })
  watch(bots, buildBots, { deep: true })
  const onConnected = () => {
    log.info('🔄 Nueva cuenta conectada, recargando menú...')
    buildAccounts()
  }
  const onChartSelected = (p?: { chartId?: number }) => {
    if (typeof p?.chartId === 'number') lastChartId.value = p.chartId
  }
  bus.on('account:connected', onConnected)
  bus.on('chart:selected', onChartSelected)
  onBeforeUnmount(() => {
    bus.off('account:connected', onConnected)
    bus.off('chart:selected', onChartSelected)
  })

  async function signOut() {
    try {
      await logout()
      $toastSuccess('Sesion cerrada')
    } catch (e) {
      log.error('Error al cerrar sesión:', e)
    }
  }

  const menuItems = computed<RailMenuItem[]>(() => {
    const n = activeBrokers.value.length
    const running = runningCount.value
    return [
      { key: 'accounts', label: `Cuentas ${n > 0 ? `(${n})` : ''}`, icon: Users, count: n, contextMenuActions: accountsActions },
      { key: 'symbol-book', label: 'Symbol Book', icon: BookOpen, route: 'symbolBook' },
      { key: 'trade', label: 'Trade Terminal', icon: ChartCandlestick, route: 'trade', shortcut: '⌘T' },
      { key: 'traderPositions', label: 'Trade Positions', icon: Briefcase, route: 'traderPositions', shortcut: '⌘J' },
      { key: 'orders', label: 'Trade Orders', icon: ListOrdered, route: 'orders', shortcut: '⌘O' },
      { key: 'priceAlerts', label: 'Price Alerts', icon: Bell, route: 'priceAlerts' },
      { key: 'historical', label: 'Trade History', icon: History, route: 'historical', shortcut: '⌘H' },
      { key: 'bots', label: `Trading Bots${running > 0 ? ` (${running})` : ''}`, icon: Bot, count: running },
      { key: 'logout', label: 'Logout', icon: LogOut, command: () => void signOut() },
    ]
  })

  const dynamicMenuItems = computed<RailMenuItem[]>(() =>
    menuItems.value.map((item) => {
      // The flyout offers the two actions after the saved accounts, so they need no right click.
      if (item.key === 'accounts') return { ...item, children: [...accountItems.value, ...accountsActions] }
      if (item.key === 'bots') return { ...item, children: botItems.value }
      return item
    }),
  )

  return { menuItems, dynamicMenuItems, openWidgetFromMenu, initializeDynamicData, isAuthed }
}
