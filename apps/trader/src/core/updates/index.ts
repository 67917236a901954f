// Version check and self-update.
export { VersionService, type VersionCheckResult } from './versionService'
export { getAppVersion, getPlatform } from './appVersion'
export {
  useAppUpdate,
  UPDATE_PENDING_KEY,
  UPDATE_VERSION_KEY,
  type UpdateUiState,
  type UpdateSuccess,
} from './useAppUpdate'
export { default as OptionalUpdateModal } from './OptionalUpdateModal.vue'
export { default as ForcedUpdateModal } from './ForcedUpdateModal.vue'
export { default as BlockedScreen } from './BlockedScreen.vue'
export { default as UpdatingOverlay } from './UpdatingOverlay.vue'
export { default as UpdateSuccessOverlay } from './UpdateSuccessOverlay.vue'
