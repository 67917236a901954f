import { appVersion, isInHost, osInfo } from '@/host'
import { version as builtVersion } from '../../../package.json'
import { log } from '../log'

/** The application's version: the host's inside it, the build's own in a plain browser. */
export function getAppVersion(): Promise<string> {
  return isInHost() ? appVersion() : Promise.resolve(builtVersion)
}

/** The platform sent with the version check; unknown systems count as Windows. */
export async function getPlatform(): Promise<string> {
  const platform = osInfo()?.platform
  if (platform === undefined) throw new Error('The platform cannot be read outside the desktop host')
  if (platform === 'windows' || platform === 'macos' || platform === 'linux') return platform
  log.warn(`Plataforma no reconocida: ${platform}, usando 'windows' por defecto`)
  return 'windows'
}
