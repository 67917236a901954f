import { onBeforeUnmount, type Ref } from 'vue'
import type { BodyScrollEndEvent } from 'ag-grid-community'

export interface InfiniteScrollOptions {
  gridArea: Ref<HTMLElement | null>
  enabled: () => boolean
  /** More rows may be asked for now (there are more, and none is loading). */
  mayLoadMore: () => boolean
  loadMore: () => void
}

// How near the end (pixels, rows) the next page is asked for.
const NEAR_END_PX = 100
const NEAR_END_ROWS = 5

/** Asks for the next page when the grid's body nears its end, by scroll position and by last row shown. */
export function useInfiniteScroll(o: InfiniteScrollOptions) {
  let viewport: HTMLElement | null = null
  function onViewportScroll() {
    if (!viewport || !o.mayLoadMore()) return
    if (viewport.scrollHeight - viewport.scrollTop - viewport.clientHeight < NEAR_END_PX) o.loadMore()
  }
  function attachScroll() {
    if (!o.enabled() || viewport) return
    viewport = o.gridArea.value?.querySelector<HTMLElement>('.ag-body-viewport') ?? null
    viewport?.addEventListener('scroll', onViewportScroll, { passive: true })
  }
  function onScrollEnd(e: BodyScrollEndEvent) {
    if (!o.mayLoadMore()) return
    const count = e.api.getDisplayedRowCount()
    if (count > 0 && e.api.getLastDisplayedRowIndex() >= count - NEAR_END_ROWS) o.loadMore()
  }
  onBeforeUnmount(() => {
    viewport?.removeEventListener('scroll', onViewportScroll)
    viewport = null
  })
  return { attachScroll, onScrollEnd }
}
