import { computed, nextTick, onBeforeUnmount, ref, watch } from 'vue'
import {
  BUFFER_TIMEOUT_MS, editableSegments, emptyState, isAllEmpty, isSameDate, reduceSegments,
  type CalendarDate, type SegmentAction, type SegmentConfig, type SegmentState, type TimeValue,
} from './logic'

export interface SegmentFieldOptions<V> {
  config: () => SegmentConfig
  /** The value the filled segments make, or null while incomplete. */
  read: (config: SegmentConfig, state: SegmentState) => V | null
  toState: (value: V | null, focus: number) => SegmentState
  same: (a: V | null, b: V | null) => boolean
  value: () => V | null | undefined
  commit: (value: V | null) => void
  blocked: () => boolean
}

const KEY_ACTIONS: Record<string, SegmentAction> = {
  ArrowUp: { type: 'increment' },
  ArrowDown: { type: 'decrement' },
  ArrowLeft: { type: 'prev' },
  ArrowRight: { type: 'next' },
  Backspace: { type: 'backspace' },
  Delete: { type: 'backspace' },
}

/** Keyboard editing of one group of segments over the pure reducer, with the typing buffer's timer. */
export function useSegmentField<V>(opts: SegmentFieldOptions<V>) {
  const state = ref<SegmentState>(opts.toState(opts.value() ?? null, 0))
  const elements: (HTMLElement | null)[] = []
  let timer: ReturnType<typeof setTimeout> | undefined

  const config = computed(opts.config)
  const editable = computed(() => editableSegments(config.value))

  function stopTimer() {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }

  function apply(action: SegmentAction) {
    const before = state.value
    const result = reduceSegments(config.value, before, action)
    stopTimer()
    if (result.startTimer) timer = setTimeout(() => { timer = undefined; apply({ type: 'bufferTimeout' }) }, BUFFER_TIMEOUT_MS)
    state.value = result.state
    if (result.state.focus !== before.focus) void nextTick(() => elements[result.state.focus]?.focus())
    if (result.state.values === before.values && result.state.pm === before.pm) return
    const next = opts.read(config.value, result.state)
    if (next !== null) {
      if (!opts.same(next, opts.value() ?? null)) opts.commit(next)
    } else if (isAllEmpty(config.value, result.state) && (opts.value() ?? null) !== null) {
      opts.commit(null)
    }
  }

  function onKeydown(e: KeyboardEvent, index: number) {
    if (e.key === 'Tab' || e.ctrlKey || e.metaKey || e.altKey) return
    if (opts.blocked()) return
    const seg = editable.value[index]
    if (state.value.focus !== index) apply({ type: 'focus', index })
    let action: SegmentAction | undefined = KEY_ACTIONS[e.key]
    if (!action && /^\d$/.test(e.key)) action = { type: 'digit', digit: e.key }
    if (!action && seg?.type === 'dayPeriod' && /^[ap]$/i.test(e.key)) action = { type: 'period', pm: e.key.toLowerCase() === 'p' }
    if (!action) return
    e.preventDefault()
    apply(action)
  }

  function onFocus(index: number) {
    if (state.value.focus !== index || state.value.buffer) apply({ type: 'focus', index })
  }

  // A value from outside fills (or, when null, empties) every segment.
  watch(() => opts.value(), (v) => {
    const mine = opts.read(config.value, state.value)
    if (v == null) {
      if (!isAllEmpty(config.value, state.value)) state.value = { ...emptyState(), focus: state.value.focus, pm: state.value.pm }
    } else if (!opts.same(v, mine)) {
      state.value = opts.toState(v, state.value.focus)
    }
  })
  watch(editable, (segs) => {
    if (state.value.focus >= segs.length) state.value = { ...state.value, focus: Math.max(0, segs.length - 1) }
  })
  onBeforeUnmount(stopTimer)

  const setElement = (i: number, el: unknown) => { elements[i] = (el as HTMLElement | null) ?? null }
  const focusFirst = () => elements[0]?.focus()

  return { state, config, onKeydown, onFocus, setElement, focusFirst }
}

export const sameDate = (a: CalendarDate | null, b: CalendarDate | null) => (a === null && b === null) || isSameDate(a, b)
export const sameTime = (a: TimeValue | null, b: TimeValue | null) =>
  (a === null && b === null) || (!!a && !!b && a.hour === b.hour && a.minute === b.minute && (a.second ?? 0) === (b.second ?? 0))
