import { currentWindowLabel, invoke, isInHost } from '@/host'
import { log } from '../log'

/** Local-storage key under which a modal page hands its saved record to the window that opened it. */
export const MODAL_EVENT_KEY = 'modal-event'

/** The record handed over in the address ("?data=<JSON>"), or null. */
export function readModalData(search: string): unknown {
  const raw = new URLSearchParams(search).get('data')
  if (raw === null) return null
  try {
    return JSON.parse(raw)
  } catch (e) {
    log.error('Error parsing modal data:', e)
    return null
  }
}

/** Closes the window this page is shown in. */
export async function closeThisWindow(): Promise<void> {
  if (isInHost()) await invoke('close_window', { label: currentWindowLabel() })
  else window.close()
}
