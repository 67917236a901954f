// A package goes to a file the trader picks in the host, or to a download in a browser.
import { dialog, isInHost, writeSaveFile } from '@/host'
import { downloadBlob } from '@/kit'
import { PACKAGE_EXTENSION } from '../library'

export const PACKAGE_FILTER_NAME = 'Rezaduz Avi'

/** Writes the bytes; false when the trader cancelled the save dialog. */
export async function savePackage(bytes: Uint8Array, fileName: string): Promise<boolean> {
  if (!isInHost()) {
    downloadBlob(new Blob([bytes as BlobPart], { type: 'application/zip' }), fileName)
    return true
  }
  const path = await dialog.save({
    defaultPath: fileName,
    filters: [{ name: PACKAGE_FILTER_NAME, extensions: [PACKAGE_EXTENSION.slice(1)] }],
  })
  if (!path) return false
  await writeSaveFile(path, bytes)
  return true
}
