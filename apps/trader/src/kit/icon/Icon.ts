import { defineComponent, h, type FunctionalComponent, type PropType, type VNode } from 'vue'
import type { IconNode, LucideIcon } from 'lucide-vue-next'
import { ROOT_PX } from '../shared/rootSize'

/** Outline elements of a 24×24 drawing, or a lucide icon component (its data is used). */
export type IconDefinition = IconNode | LucideIcon

const nodeCache = new WeakMap<object, IconNode>()

/** The outline elements of an icon definition. */
export function iconNodeOf(icon: IconDefinition | undefined | null): IconNode {
  if (!icon) return []
  if (Array.isArray(icon)) return icon
  const cached = nodeCache.get(icon)
  if (cached) return cached
  // A lucide component renders its base icon with the outline list as a prop.
  let node: IconNode = []
  try {
    const vnode = (icon as unknown as FunctionalComponent)({}, { slots: {}, attrs: {}, emit: () => {} } as never) as VNode
    const data = (vnode?.props as { iconNode?: IconNode } | null)?.iconNode
    if (Array.isArray(data)) node = data
  } catch {
    node = []
  }
  nodeCache.set(icon, node)
  return node
}

// Sizes are given in pixels at the kit's root font size; drawn in rem they
// follow the page's zoom like the text around them.
function scaled(size: number | string): { width?: string; height?: string } {
  const px = typeof size === 'number' ? size : /^\d+(\.\d+)?$/.test(size) ? Number(size) : NaN
  if (!Number.isFinite(px)) return {}
  const rem = `${px / ROOT_PX}rem`
  return { width: rem, height: rem }
}

export default defineComponent({
  name: 'Icon',
  props: {
    icon: { type: [Array, Function, Object] as PropType<IconDefinition>, required: true },
    strokeWidth: { type: [Number, String], default: 1.5 },
    color: { type: String, default: 'currentColor' },
    size: { type: [Number, String], default: 24 },
  },
  setup(props) {
    return () =>
      h(
        'svg',
        {
          xmlns: 'http://www.w3.org/2000/svg',
          width: props.size,
          height: props.size,
          viewBox: '0 0 24 24',
          fill: 'none',
          stroke: props.color,
          'stroke-width': props.strokeWidth,
          'stroke-linecap': 'round',
          'stroke-linejoin': 'round',
          'aria-hidden': 'true',
          style: { flexShrink: 0, ...scaled(props.size) },
        },
        iconNodeOf(props.icon).map(([tag, attrs]) => {
          const { key: _key, ...rest } = attrs as Record<string, string>
          return h(tag, rest)
        }),
      )
  },
})
