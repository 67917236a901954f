import { ACCOUNT_SERVER_URL } from '../config'
import { log } from '../log'

/** The account server's answer to the version check. */
export interface VersionCheckResult {
  status: 'OK' | 'OPTIONAL_UPDATE' | 'FORCED_UPDATE' | 'BLOCKED' | (string & {})
  current_version: string
  client_version: string
  min_supported_version: string
  download_url?: string | null
  changelog?: string | null
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

export const VersionService = {
  /** Asks the account server whether this version may run, may update or must update. */
  async check(appKey: string, platform: string, clientVersion: string): Promise<VersionCheckResult> {
    const query = new URLSearchParams({ app_key: appKey, platform, version: clientVersion })
    const url = `${ACCOUNT_SERVER_URL.replace(/\/+$/, '')}/api/version/check?${query.toString()}`
    log.info('[VersionService] Checking version with backend:', { url, appKey, platform, clientVersion })
    try {
      const res = await fetch(url, { method: 'GET' })
      if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`)
      const body = (await res.json()) as VersionCheckResult
      log.info('[VersionService] Backend response:', body)
      return body
    } catch (e) {
      log.error('[VersionService] Error checking version:', e)
      throw new Error(`Failed to check version: ${messageOf(e)}`)
    }
  },
}
