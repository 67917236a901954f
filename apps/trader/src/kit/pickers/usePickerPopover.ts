import { onBeforeUnmount, ref, type Ref } from 'vue'
import type { Placement } from '../overlays/models'
import { useFloatingPanel } from '../overlays/useFloatingPanel'
import { useFloatingLayer } from '../overlays/useLayer'

/** Open state and positioning of a picker's popover; Escape and a press outside close it. */
export function usePickerPopover(anchor: Ref<HTMLElement | null>, opts: { placement: () => Placement; offset: number; onClose?: () => void }) {
  const isOpen = ref(false)
  const panel = ref<HTMLElement | null>(null)
  let closeTimer: ReturnType<typeof setTimeout> | undefined
  const { floatingStyles } = useFloatingPanel(anchor, panel, { placement: opts.placement, offset: () => opts.offset, open: () => isOpen.value })

  function cancelTimer() {
    if (closeTimer !== undefined) clearTimeout(closeTimer)
    closeTimer = undefined
  }
  function open() {
    cancelTimer()
    isOpen.value = true
  }
  function close() {
    cancelTimer()
    if (!isOpen.value) return
    isOpen.value = false
    opts.onClose?.()
  }
  function toggle() {
    if (isOpen.value) close()
    else open()
  }
  function closeAfter(ms: number, then?: () => void) {
    cancelTimer()
    closeTimer = setTimeout(() => { closeTimer = undefined; close(); then?.() }, ms)
  }
  useFloatingLayer(() => isOpen.value, {
    contains: (t) => !!anchor.value?.contains(t) || !!panel.value?.contains(t),
    onEscape: () => close(),
    onOutside: () => close(),
  })
  onBeforeUnmount(cancelTimer)
  return { isOpen, panel, floatingStyles, open, close, toggle, closeAfter }
}
