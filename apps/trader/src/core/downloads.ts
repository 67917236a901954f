import { isInHost, openDownloadFolder, watchHostDownload } from '@/host'
import { setDownloadWatcher } from '@/kit'
import { log } from './log'

/** In the host, a download goes where the host saves it, and the page learns where. */
export function installHostDownloads(): void {
  if (!isInHost()) return
  setDownloadWatcher(async (name, start) => {
    const saved = await watchHostDownload(name, start)
    if (!saved) return null
    const openFolder = () => void openDownloadFolder().catch((e) => log.error('Error opening the download folder:', e))
    return { path: saved.path, openFolder }
  })
}
