import { nextTick, onBeforeUnmount, watch, type Ref } from 'vue'
import { SCROLL_SETTLE_MS, subscriptionChange, wantedCodes, type Viewport } from './bookLogic'
import type { SymbolBookView } from './types'

/** The counted tick subscriptions of the market-data store. */
export interface TickSubscriber {
  subscribeTicks: (codes: string[]) => void
  unsubscribeTicks: (codes: string[]) => void
}

/**
 * Holds ticks for the book's wanted rows only: recomputed after the scroll settles,
 * after each change of the list (once it is drawn) and on demand; all released on unmount.
 */
export function useBookSubscriptions(options: {
  list: Ref<readonly { code: string }[]>
  view: Ref<SymbolBookView>
  scroller: Ref<HTMLElement | null>
  ticks: TickSubscriber
}) {
  const held = new Set<string>()
  let timer: ReturnType<typeof setTimeout> | null = null
  let active = true

  const viewport = (): Viewport | null => {
    const el = options.scroller.value
    return el && el.clientHeight > 0 ? { scrollTop: el.scrollTop, height: el.clientHeight } : null
  }

  function update() {
    if (!active) return
    const { release, add } = subscriptionChange(held, wantedCodes(options.list.value, options.view.value, viewport()))
    if (release.length) {
      options.ticks.unsubscribeTicks(release)
      for (const c of release) held.delete(c)
    }
    if (add.length) {
      options.ticks.subscribeTicks(add)
      for (const c of add) held.add(c)
    }
  }

  function onScroll() {
    if (timer !== null) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      update()
    }, SCROLL_SETTLE_MS)
  }

  function releaseAll() {
    if (held.size === 0) return
    options.ticks.unsubscribeTicks([...held])
    held.clear()
  }

  watch(options.list, () => void nextTick(update))

  onBeforeUnmount(() => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    releaseAll()
    active = false
  })

  return { held: held as ReadonlySet<string>, update, onScroll, releaseAll }
}
