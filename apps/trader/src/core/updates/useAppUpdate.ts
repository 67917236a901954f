import { ref } from 'vue'
import { restartApp, updater, type DownloadEvent } from '@/host'
import { getAppVersion, getPlatform } from './appVersion'
import { VersionService, type VersionCheckResult } from './versionService'
import { log } from '../log'

export type UpdateUiState = 'idle' | 'checking' | 'available' | 'forced' | 'blocked' | 'updating' | 'error'

/** Written just before the restart into an installed update, read at the next start. */
export const UPDATE_PENDING_KEY = 'app_update_pending'
export const UPDATE_VERSION_KEY = 'app_update_version'

export interface UpdateSuccess {
  wasUpdated: boolean
  version?: string | null
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : ''
}

/** The version check of this window and the self-update it may lead to. */
export function useAppUpdate(appKey: string) {
  const uiState = ref<UpdateUiState>('idle')
  const versionInfo = ref<VersionCheckResult | null>(null)
  const errorMessage = ref<string | null>(null)
  const downloadProgress = ref(0)

  async function checkForUpdates(): Promise<void> {
    uiState.value = 'checking'
    errorMessage.value = null
    try {
      const [platform, version] = await Promise.all([getPlatform(), getAppVersion()])
      log.info('[useAppUpdate] Checking for updates:', { appKey, platform, version })
      const result = await VersionService.check(appKey, platform, version)
      versionInfo.value = result
      switch (result.status) {
        case 'OK':
          uiState.value = 'idle'
          log.info('[useAppUpdate] App is up to date')
          break
        case 'OPTIONAL_UPDATE':
          uiState.value = 'available'
          log.info('[useAppUpdate] Optional update available:', result.current_version)
          break
        case 'FORCED_UPDATE':
          uiState.value = 'forced'
          log.info('[useAppUpdate] Forced update required:', result.current_version)
          break
        case 'BLOCKED':
          uiState.value = 'blocked'
          log.info('[useAppUpdate] Version blocked, cannot continue')
          break
        default:
          uiState.value = 'idle'
          log.warn('[useAppUpdate] Unknown status:', result.status)
      }
    } catch (e) {
      log.error('[useAppUpdate] Error checking version:', e)
      uiState.value = 'error'
      errorMessage.value = messageOf(e) || 'Error al verificar la versión'
    }
  }

  function onDownloadEvent(e: DownloadEvent): void {
    if (e.event === 'Started') downloadProgress.value = 0
    else if (e.event === 'Progress') downloadProgress.value = Math.min(downloadProgress.value + 5, 95)
    else if (e.event === 'Finished') downloadProgress.value = 100
  }

  async function performUpdate(): Promise<void> {
    uiState.value = 'updating'
    downloadProgress.value = 0
    log.info('[useAppUpdate] Asking the host updater for the update; last version check:', versionInfo.value)
    try {
      const update = await updater.check()
      if (!update) {
        log.info('[useAppUpdate] The host updater offers no update')
        log.info('[useAppUpdate] Possible causes: the update endpoint offers nothing newer, or the signature did not verify')
        uiState.value = 'idle'
        return
      }
      log.info('[useAppUpdate] Update found:', {
        version: update.version,
        date: update.date,
        currentVersion: update.currentVersion,
        body: update.body,
      })
      await updater.downloadAndInstall(update, onDownloadEvent)
      log.info('[useAppUpdate] Update installed successfully, restarting app...')
      localStorage.setItem(UPDATE_PENDING_KEY, 'true')
      localStorage.setItem(UPDATE_VERSION_KEY, update.version)
      await restartApp()
    } catch (e) {
      log.error('[useAppUpdate] Error installing update:', e)
      uiState.value = 'error'
      errorMessage.value = messageOf(e) || 'Error al instalar la actualización'
    }
  }

  function dismissUpdate(): void {
    if (uiState.value === 'available') uiState.value = 'idle'
  }

  function clearError(): void {
    errorMessage.value = null
    if (uiState.value === 'error') uiState.value = 'idle'
  }

  /** Whether the previous run installed an update; reports it once. */
  function checkUpdateSuccess(): UpdateSuccess {
    if (localStorage.getItem(UPDATE_PENDING_KEY) !== 'true') return { wasUpdated: false }
    const version = localStorage.getItem(UPDATE_VERSION_KEY)
    localStorage.removeItem(UPDATE_PENDING_KEY)
    localStorage.removeItem(UPDATE_VERSION_KEY)
    log.info('[useAppUpdate] ✅ Update successful! New version:', version)
    return { wasUpdated: true, version }
  }

  return {
    uiState,
    versionInfo,
    errorMessage,
    downloadProgress,
    checkForUpdates,
    performUpdate,
    dismissUpdate,
    clearError,
    checkUpdateSuccess,
  }
}
