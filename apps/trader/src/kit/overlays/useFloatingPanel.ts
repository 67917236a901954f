import { computed, type Ref } from 'vue'
import {
  arrow as arrowMw, autoUpdate, flip, offset as offsetMw, shift, size as sizeMw, useFloating,
  type Middleware, type Placement, type ReferenceElement,
} from '@floating-ui/vue'

export const VIEWPORT_PADDING = 8

export interface FloatingPanelOptions {
  placement: () => Placement
  offset?: () => number
  open: () => boolean
  arrow?: Ref<HTMLElement | null>
  /** At least as wide as the anchor. */
  matchWidth?: boolean
  /** Also shift across the placement's side, so a part anchored at a point stays fully inside. */
  crossAxis?: boolean
}

/** Fixed positioning against an anchor with offset, flip and 8 px shift; follows the anchor while open. */
export function useFloatingPanel(
  reference: Ref<ReferenceElement | null | undefined>,
  floating: Ref<HTMLElement | null | undefined>,
  opts: FloatingPanelOptions,
) {
  const middleware = computed(() => {
    const list: Middleware[] = [
      offsetMw(opts.offset?.() ?? 0),
      flip({ padding: VIEWPORT_PADDING }),
      shift({ padding: VIEWPORT_PADDING, crossAxis: !!opts.crossAxis }),
    ]
    if (opts.matchWidth) {
      list.push(sizeMw({
        apply({ rects, elements }) {
          elements.floating.style.minWidth = `${rects.reference.width}px`
        },
      }))
    }
    if (opts.arrow) list.push(arrowMw({ element: opts.arrow, padding: 6 }))
    return list
  })
  const f = useFloating(reference, floating, {
    placement: computed(opts.placement),
    strategy: 'fixed',
    middleware,
    open: computed(opts.open),
    whileElementsMounted: autoUpdate,
  })
  return f
}
