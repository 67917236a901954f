import { inject, onBeforeUnmount, provide, shallowRef, watch, type InjectionKey, type ShallowRef } from 'vue'
import { openLayer, type FloatingLayer, type LayerOptions } from './layerStack'

const ParentLayerKey: InjectionKey<ShallowRef<FloatingLayer | null>> = Symbol('zarn-layer')

export interface UseLayerOptions extends Omit<LayerOptions, 'parent'> {}

/**
 * Registers a floating part in the page's layer stack while `isOpen()` holds.
 * Parts opened from inside it (by component tree, across teleports) become its
 * children.
 */
export function useFloatingLayer(isOpen: () => boolean, options: UseLayerOptions) {
  const parent = inject(ParentLayerKey, null)
  const current = shallowRef<FloatingLayer | null>(null)
  provide(ParentLayerKey, current)

  const close = () => {
    current.value?.close()
    current.value = null
  }
  watch(
    isOpen,
    (open) => {
      if (open && !current.value?.isOpen) {
        current.value = openLayer({
          parent: parent?.value && parent.value.isOpen ? parent.value : null,
          contains: (t) => options.contains?.(t) ?? false,
          onEscape: (e) => options.onEscape?.(e),
          onOutside: options.onOutside ? (e) => options.onOutside?.(e) : undefined,
        })
      } else if (!open) close()
    },
    { immediate: true, flush: 'sync' },
  )
  onBeforeUnmount(close)
  return { layer: current }
}

export function nodeIn(...els: (Element | null | undefined)[]) {
  return (t: Node) => els.some((el) => !!el && el.contains(t))
}
