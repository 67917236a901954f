import { ref, shallowReactive } from 'vue'
import { invoke, isInHost } from '@/host'
import { log } from '../log'

export interface NativeModalOptions {
  width?: number
  height?: number
  title?: string
  resizable?: boolean
  center?: boolean
}

/** "modal_<ms>_<up to 9 base-36 characters>"; the host's capability set admits "modal_" labels. */
export function nativeModalLabel(now = Date.now(), random = Math.random()): string {
  return `modal_${now}_${random.toString(36).slice(2, 11)}`
}

/** The page's address, with the handed-over record as "?data=<percent-encoded JSON>". */
export function nativeModalUrl(path: string, data?: unknown): string {
  return data === undefined || data === null ? path : `${path}?data=${encodeURIComponent(JSON.stringify(data))}`
}

/** The features of the browser pop-up that stands in for a native window outside the host. */
export function popupFeatures(
  o: { width: number; height: number; resizable: boolean; center: boolean },
  screenSize: { width: number; height: number },
): string {
  const parts = [`width=${o.width}`, `height=${o.height}`, `resizable=${o.resizable ? 'yes' : 'no'}`]
  if (o.center) {
    parts.push(`left=${Math.round((screenSize.width - o.width) / 2)}`, `top=${Math.round((screenSize.height - o.height) / 2)}`)
  }
  parts.push('menubar=no', 'toolbar=no', 'status=no')
  return parts.join(',')
}

/** Native modal windows opened by this caller: the host's own windows, browser pop-ups outside it. */
export function useNativeModal() {
  const isDesktopHost = isInHost()
  const isModalOpen = ref(false)
  const modalData = ref<unknown>(null)
  const openWindows = shallowReactive(new Set<string>())
  const popups = new Map<string, Window>()

  async function openModal(path: string, data?: unknown, options: NativeModalOptions = {}): Promise<string> {
    const width = options.width ?? 800
    const height = options.height ?? 600
    const title = options.title ?? 'Modal'
    const resizable = options.resizable ?? true
    const center = options.center ?? true
    const label = nativeModalLabel()
    const url = nativeModalUrl(path, data)
    try {
      if (isDesktopHost) {
        await invoke('create_window', { label, url, width, height, title, center })
      } else {
        const features = popupFeatures({ width, height, resizable, center }, { width: window.screen.width, height: window.screen.height })
        const popup = window.open(url, label, features)
        if (!popup) throw new Error('Popup blocked by browser')
        try {
          popup.document.title = title
        } catch {
          // Not yet reachable while the pop-up loads; the page sets its own title.
        }
        popups.set(label, popup)
      }
    } catch (e) {
      log.error('Error opening modal window:', e)
      throw e
    }
    openWindows.add(label)
    isModalOpen.value = true
    modalData.value = data ?? null
    return label
  }

  async function closeModal(label: string): Promise<void> {
    try {
      if (isDesktopHost) {
        await invoke('close_window', { label })
      } else {
        const popup = popups.get(label)
        if (popup && !popup.closed) popup.close()
        popups.delete(label)
      }
    } catch (e) {
      log.error('Error closing modal window:', e)
    }
    openWindows.delete(label)
    if (openWindows.size === 0) {
      isModalOpen.value = false
      modalData.value = null
    }
  }

  async function focusModal(label: string): Promise<void> {
    try {
      if (isDesktopHost) {
        await invoke('focus_window', { label })
      } else {
        const popup = popups.get(label)
        if (popup && !popup.closed) popup.focus()
      }
    } catch (e) {
      log.error('Error focusing modal window:', e)
    }
  }

  async function closeAllModals(): Promise<void> {
    await Promise.all([...openWindows].map((label) => closeModal(label)))
  }

  const getOpenWindows = () => [...openWindows]

  return { isDesktopHost, isModalOpen, modalData, openWindows, openModal, closeModal, focusModal, closeAllModals, getOpenWindows }
}
