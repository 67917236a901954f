import { afterEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import {
  generateId,
  hapticDirective,
  HapticFeedback,
  hapticFeedback,
  kitLocale,
  mergeClasses,
  setKitLocale,
  useBodyScrollLock,
  useControllableValue,
  useEscapeKey,
  useHaptic,
  useIsMounted,
} from '@/kit'

describe('mergeClasses', () => {
  test.each([
    [['px-4 py-2', 'px-8'], 'py-2 px-8'],
    [['bg-default text-muted', 'bg-accent'], 'text-muted bg-accent'],
    [['text-muted text-sm', 'text-xs'], 'text-muted text-xs'],
    [['shadow-md', 'shadow-overlay'], 'shadow-overlay'],
    [['rounded-lg', 'rounded-field'], 'rounded-field'],
    [['bg-accent/50', 'bg-danger-soft'], 'bg-danger-soft'],
    [['a', { b: true, c: false }, ['d', null, undefined, false]], 'a b d'],
    [['h-6', undefined, 'h-8'], 'h-8'],
  ])('%j -> %s', (input, expected) => {
    expect(mergeClasses(...(input as Parameters<typeof mergeClasses>))).toBe(expected)
  })
})

test('generateId shares one counter across prefixes', () => {
  const a = generateId()
  const n = Number(a.split('-')[1])
  expect(a).toBe(`zarn-${n}`)
  expect(generateId()).toBe(`zarn-${n + 1}`)
  expect(generateId('otp')).toBe(`otp-${n + 2}`)
  expect(generateId()).toBe(`zarn-${n + 3}`)
})

describe('useControllableValue', () => {
  function setup(prop: ReturnType<typeof ref<number | undefined>>) {
    const onChange = vi.fn()
    const value = useControllableValue<number>({ prop, defaultValue: 1, onChange })
    return { value, onChange }
  }
  test.each([
    // [initial prop, write, shown after write, onChange argument]
    [undefined, 5, 5, 5],
    [3, 5, 3, 5],
  ])('prop %s, write %s -> shows %s', (initial, write, shown, reported) => {
    const { value, onChange } = setup(ref(initial))
    value.value = write
    expect(value.value).toBe(shown)
    expect(onChange).toHaveBeenCalledWith(reported)
  })
  test('keeps the last controlled value when the owner lets go', async () => {
    const prop = ref<number | undefined>(7)
    const { value } = setup(prop)
    expect(value.value).toBe(7)
    prop.value = 9
    await nextTick()
    prop.value = undefined
    await nextTick()
    expect(value.value).toBe(9)
    value.value = 2
    expect(value.value).toBe(2)
  })
})

test('useIsMounted turns true once in the page', async () => {
  const seen: boolean[] = []
  const C = defineComponent({
    setup() {
      const m = useIsMounted()
      seen.push(m.value)
      return () => h('i', String(m.value))
    },
  })
  const w = mount(C)
  await nextTick()
  expect(seen[0]).toBe(false)
  expect(w.text()).toBe('true')
  w.unmount()
})

describe('useEscapeKey', () => {
  test('fires for Escape while enabled, not after disable or unmount', async () => {
    const handler = vi.fn()
    const enabled = ref(true)
    const C = defineComponent({
      setup() {
        useEscapeKey({ handler, enabled })
        return () => h('i')
      },
    })
    const w = mount(C, { attachTo: document.body })
    const press = (key: string) => document.dispatchEvent(new KeyboardEvent('keydown', { key }))
    press('Enter')
    press('Escape')
    expect(handler).toHaveBeenCalledTimes(1)
    enabled.value = false
    await nextTick()
    press('Escape')
    expect(handler).toHaveBeenCalledTimes(1)
    enabled.value = true
    await nextTick()
    press('Escape')
    expect(handler).toHaveBeenCalledTimes(2)
    w.unmount()
    press('Escape')
    expect(handler).toHaveBeenCalledTimes(2)
  })
})

describe('useBodyScrollLock', () => {
  afterEach(() => {
    document.body.style.overflow = ''
  })
  function locker(flag: ReturnType<typeof ref<boolean>>) {
    const C = defineComponent({
      setup() {
        useBodyScrollLock(flag)
        return () => h('i')
      },
    })
    return mount(C)
  }
  test('nested locks released out of order keep the lock until the last', async () => {
    document.body.style.overflow = 'scroll'
    const a = ref(true)
    const b = ref(true)
    const wa = locker(a)
    const wb = locker(b)
    expect(document.body.style.overflow).toBe('hidden')
    a.value = false // the first lock ends before the second
    await nextTick()
    expect(document.body.style.overflow).toBe('hidden')
    b.value = false
    await nextTick()
    expect(document.body.style.overflow).toBe('scroll')
    wa.unmount()
    wb.unmount()
    expect(document.body.style.overflow).toBe('scroll')
  })
  test('unmount releases a held lock', async () => {
    const w = locker(ref(true))
    expect(document.body.style.overflow).toBe('hidden')
    w.unmount()
    expect(document.body.style.overflow).toBe('')
  })
})

test('setKitLocale copies only the fields that are set', () => {
  setKitLocale({ locale: 'es-ES', hour12: false })
  setKitLocale({ firstDayOfWeek: 1, locale: undefined })
  expect({ ...kitLocale }).toEqual({ locale: 'es-ES', hour12: false, firstDayOfWeek: 1, dir: 'ltr' })
  setKitLocale({ locale: 'en-US', dir: 'rtl' })
  expect(kitLocale.locale).toBe('en-US')
  expect(kitLocale.dir).toBe('rtl')
  setKitLocale({ dir: 'ltr' })
})

describe('haptics', () => {
  test.each([
    ['medium', [50]],
    ['success', [30, 80, 40]],
    ['none', null],
    ['bogus', null],
  ])('choice %s vibrates %j', (choice, pattern) => {
    const vibrate = vi.fn(() => true)
    vi.stubGlobal('navigator', { ...navigator, vibrate, userAgent: 'x', platform: 'Linux' })
    useHaptic().trigger(choice as never)
    if (pattern) expect(vibrate).toHaveBeenCalledWith(pattern)
    else expect(vibrate).not.toHaveBeenCalled()
    vi.unstubAllGlobals()
  })
  test('platform errors and a missing vibration function are swallowed', () => {
    vi.stubGlobal('navigator', { userAgent: 'x', platform: 'Linux', vibrate: () => { throw new Error('no') } })
    expect(() => hapticFeedback.trigger('heavy')).not.toThrow()
    expect(() => hapticFeedback.stop()).not.toThrow()
    vi.stubGlobal('navigator', { userAgent: 'x', platform: 'Linux' })
    expect(HapticFeedback.isSupported).toBe(false)
    expect(() => hapticFeedback.trigger('heavy')).not.toThrow()
    vi.unstubAllGlobals()
  })
  test.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'iPhone', 0, true],
    ['Mozilla/5.0 (Macintosh)', 'MacIntel', 5, true],
    ['Mozilla/5.0 (Macintosh)', 'MacIntel', 0, false],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux x86_64', 0, false],
  ])('isIOS for %s', (userAgent, platform, maxTouchPoints, expected) => {
    vi.stubGlobal('navigator', { userAgent, platform, maxTouchPoints })
    expect(HapticFeedback.isIOS).toBe(expected)
    vi.unstubAllGlobals()
  })
  test('directive vibrates on click, follows a changed choice, detaches on unmount', async () => {
    const vibrate = vi.fn(() => true)
    vi.stubGlobal('navigator', { userAgent: 'x', platform: 'Linux', vibrate })
    const choice = ref<string>('light')
    const Btn = defineComponent({
      directives: { haptic: hapticDirective },
      template: `<button v-haptic="choice">x</button>`,
      setup: () => ({ choice }),
    })
    const w = mount(Btn)
    await w.find('button').trigger('click')
    expect(vibrate).toHaveBeenLastCalledWith([30])
    choice.value = 'heavy'
    await nextTick()
    await w.find('button').trigger('click')
    expect(vibrate).toHaveBeenLastCalledWith([80])
    expect(vibrate).toHaveBeenCalledTimes(2)
    choice.value = 'none'
    await nextTick()
    await w.find('button').trigger('click')
    expect(vibrate).toHaveBeenCalledTimes(2)
    w.unmount()
    vi.unstubAllGlobals()
  })
  test('iOS without vibration lays a native switch over the element', () => {
    vi.stubGlobal('navigator', { userAgent: 'iPhone', platform: 'iPhone', maxTouchPoints: 5 })
    const Btn = defineComponent({
      directives: { haptic: hapticDirective },
      template: `<button v-haptic>x</button>`,
    })
    const w = mount(Btn, { attachTo: document.body })
    const overlay = w.find('[data-haptic-overlay="true"]')
    expect(overlay.exists()).toBe(true)
    expect(overlay.attributes('tabindex')).toBe('-1')
    expect((w.element as HTMLElement).style.position).toBe('relative')
    w.unmount()
    vi.unstubAllGlobals()
  })
})
