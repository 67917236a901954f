import {
  Comment,
  Fragment,
  computed,
  defineComponent,
  h,
  onBeforeUnmount,
  ref,
  watch,
  type PropType,
  type VNode,
} from 'vue'
import { ChevronLeft, ChevronRight } from 'lucide-vue-next'
import Icon from '../icon/Icon'
import { mergeClasses } from '../shared/mergeClasses'
import { useControllableValue } from '../shared/useControllableValue'
import type { ClassProp } from '../shared/types'
import { carouselLastIndex, carouselTarget } from './logic'

/** Slides of a slot: fragments unwrapped, comments dropped. */
function flatten(nodes: VNode[] | undefined): VNode[] {
  const out: VNode[] = []
  for (const n of nodes ?? []) {
    if (n.type === Comment) continue
    if (n.type === Fragment && Array.isArray(n.children)) out.push(...flatten(n.children as VNode[]))
    else out.push(n)
  }
  return out
}

const DRAG_THRESHOLD = 50

export default defineComponent({
  name: 'ZCarousel',
  props: {
    modelValue: { type: Number, default: undefined },
    defaultValue: { type: Number, default: 0 },
    loop: { type: Boolean, default: false },
    autoplay: { type: Boolean, default: false },
    autoplayInterval: { type: Number, default: 5000 },
    pauseOnHover: { type: Boolean, default: true },
    showDots: { type: Boolean, default: true },
    showArrows: { type: Boolean, default: true },
    slidesPerView: { type: Number, default: 1 },
    gap: { type: Number, default: 0 },
    class: { type: [String, Object, Array] as PropType<ClassProp>, default: undefined },
  },
  emits: {
    'update:modelValue': (_v: number) => true,
    change: (_v: number) => true,
  },
  setup(props, { slots, emit }) {
    const index = useControllableValue<number>({
      prop: () => props.modelValue,
      defaultValue: props.defaultValue,
      onChange: (v) => {
        emit('update:modelValue', v)
        emit('change', v)
      },
    })
    // Slide count as of the last render; the keyboard, drag and timer read it.
    const count = ref(0)
    const perView = computed(() => Math.max(1, Math.floor(props.slidesPerView)))
    const last = computed(() => carouselLastIndex(count.value, perView.value))
    const canPrev = computed(() => props.loop || index.value > 0)
    const canNext = computed(() => props.loop || index.value < last.value)

    function goTo(i: number) {
      const target = carouselTarget(i, count.value, perView.value, props.loop)
      if (target !== index.value) index.value = target
    }
    const prev = () => goTo(index.value - 1)
    const next = () => goTo(index.value + 1)

    const hovered = ref(false)
    let timer: ReturnType<typeof setInterval> | undefined
    function restart() {
      if (timer) clearInterval(timer)
      timer = undefined
      if (!props.autoplay) return
      timer = setInterval(() => {
        if (props.pauseOnHover && hovered.value) return
        next()
      }, props.autoplayInterval)
    }
    watch(() => [props.autoplay, props.autoplayInterval], restart, { immediate: true })
    onBeforeUnmount(() => timer && clearInterval(timer))

    let dragStart: { id: number; x: number } | null = null
    function onDown(e: PointerEvent) {
      dragStart = { id: e.pointerId, x: e.clientX }
    }
    function onUp(e: PointerEvent) {
      if (!dragStart || dragStart.id !== e.pointerId) return
      const dx = e.clientX - dragStart.x
      dragStart = null
      if (dx < -DRAG_THRESHOLD) next()
      else if (dx > DRAG_THRESHOLD) prev()
    }
    function onKey(e: KeyboardEvent) {
      if (e.key === 'ArrowLeft') {
        e.preventDefault()
        if (canPrev.value) prev()
      } else if (e.key === 'ArrowRight') {
        e.preventDefault()
        if (canNext.value) next()
      }
    }

    const arrowClass =
      'absolute top-1/2 z-10 inline-flex size-9 -translate-y-1/2 items-center justify-center rounded-full bg-overlay text-overlay-foreground shadow-md transition-opacity hover:opacity-90 focus-visible:ring-2 focus-visible:ring-focus focus-visible:outline-none'

    return () => {
      const slides = flatten(slots.default?.())
      if (count.value !== slides.length) count.value = slides.length
      const total = slides.length
      const width = 100 / perView.value
      const track = h(
        'div',
        {
          'data-slot': 'carousel-track',
          class: 'flex',
          style: {
            transform: `translateX(-${index.value * width}%)`,
            transition: 'transform 500ms var(--zarn-easing-default)',
          },
        },
        slides.map((slide, i) =>
          h(
            'div',
            {
              key: i,
              role: 'group',
              'aria-roledescription': 'slide',
              'aria-label': `Slide ${i + 1} of ${total}`,
              'data-slot': 'carousel-slide',
              class: 'min-w-0 shrink-0 grow-0',
              style: { flexBasis: `${width}%`, paddingLeft: `${props.gap / 2}px`, paddingRight: `${props.gap / 2}px` },
            },
            [slide],
          ),
        ),
      )
      const children: VNode[] = [h('div', { class: 'overflow-hidden' }, [track])]
      if (props.showArrows) {
        if (canPrev.value)
          children.push(
            slots['arrow-left']?.({ prev, canGoPrev: canPrev.value })?.[0] ??
              h(
                'button',
                { type: 'button', 'aria-label': 'Previous slide', class: `${arrowClass} left-2`, onClick: prev },
                [h(Icon, { icon: ChevronLeft, size: 16 })],
              ),
          )
        if (canNext.value)
          children.push(
            slots['arrow-right']?.({ next, canGoNext: canNext.value })?.[0] ??
              h(
                'button',
                { type: 'button', 'aria-label': 'Next slide', class: `${arrowClass} right-2`, onClick: next },
                [h(Icon, { icon: ChevronRight, size: 16 })],
              ),
          )
      }
      if (props.showDots && total > 1)
        children.push(
          h(
            'div',
            { class: 'mt-3 flex items-center justify-center gap-2', 'data-slot': 'carousel-dots' },
            slides.map((_, i) => {
              const active = i === index.value
              return (
                slots.dot?.({ index: i, active })?.[0] ??
                h('button', {
                  key: i,
                  type: 'button',
                  'aria-label': `Go to slide ${i + 1}`,
                  'aria-current': active || undefined,
                  class: [
                    'size-2 rounded-full transition-all',
                    active ? 'scale-125 bg-accent' : 'bg-default-foreground/25 hover:bg-default-foreground/40',
                  ],
                  onClick: () => goTo(i),
                })
              )
            }),
          ),
        )
      return h(
        'div',
        {
          role: 'region',
          'aria-roledescription': 'carousel',
          'aria-label': 'Carousel',
          tabindex: 0,
          'data-slot': 'carousel',
          'data-index': index.value,
          class: mergeClasses('relative outline-none focus-visible:ring-2 focus-visible:ring-focus', props.class),
          onKeydown: onKey,
          onPointerdown: onDown,
          onPointerup: onUp,
          onPointercancel: () => (dragStart = null),
          onPointerenter: () => (hovered.value = true),
          onPointerleave: () => (hovered.value = false),
        },
        children,
      )
    }
  },
})
