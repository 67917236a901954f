import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import ZCalendar from '@/kit/pickers/ZCalendar.vue'
import ZRangeCalendar from '@/kit/pickers/ZRangeCalendar.vue'
import ZDateField from '@/kit/pickers/ZDateField.vue'
import ZTimeField from '@/kit/pickers/ZTimeField.vue'
import ZDatePicker from '@/kit/pickers/ZDatePicker.vue'
import ZColorSlider from '@/kit/pickers/ZColorSlider.vue'
import ZColorArea from '@/kit/pickers/ZColorArea.vue'
import ZColorPicker from '@/kit/pickers/ZColorPicker.vue'
import { setKitLocale } from '@/kit/shared'

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2026, 3, 15, 10, 0))
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const seg = (w: VueWrapper, type: string, n = 0) => w.findAll(`[data-segment="${type}"]`)[n]!
const press = async (w: VueWrapper, type: string, ...keys: string[]) => {
  for (const key of keys) await seg(w, type).trigger('keydown', { key })
}
const texts = (w: VueWrapper) => w.findAll('[role="spinbutton"]').map((s) => s.text())

describe('segmented fields', () => {
  test('year digits fill then move on; a lone month 1 waits a second for a second digit', async () => {
    const w = mount(ZDateField, { props: { locale: 'sv-SE' }, attachTo: document.body })
    expect(texts(w)).toEqual(['yyyy', 'mm', 'dd'])
    await press(w, 'year', '2', '0', '2', '4')
    await nextTick()
    expect(document.activeElement).toBe(seg(w, 'month').element)
    await press(w, 'month', '1')
    expect(seg(w, 'month').text()).toBe('01')
    vi.advanceTimersByTime(999)
    await press(w, 'month', '1')
    expect(seg(w, 'month').text()).toBe('11')
    await press(w, 'month', 'Backspace', '1')
    vi.advanceTimersByTime(1000)
    await press(w, 'month', '2')
    expect(seg(w, 'month').text()).toBe('02')
    // 30 would pass 29 February, so 3 is a whole day number
    await press(w, 'day', '3')
    expect(w.emitted('update:modelValue')).toEqual([[{ year: 2024, month: 2, day: 3 }]])
  })

  test('an owner setting null shows the placeholders again; read-only ignores keys', async () => {
    const w = mount(ZDateField, { props: { locale: 'sv-SE', modelValue: { year: 2023, month: 1, day: 31 } } })
    expect(texts(w)).toEqual(['2023', '01', '31'])
    await w.setProps({ modelValue: null })
    expect(texts(w)).toEqual(['yyyy', 'mm', 'dd'])
    await w.setProps({ readOnly: true })
    await press(w, 'year', 'ArrowUp')
    expect(texts(w)).toEqual(['yyyy', 'mm', 'dd'])
  })

  test('clearing every segment reports null', async () => {
    const w = mount(ZDateField, { props: { locale: 'sv-SE', defaultValue: { year: 2023, month: 1, day: 31 } } })
    await press(w, 'day', 'Backspace')
    expect(w.emitted('update:modelValue')).toBeUndefined()
    await press(w, 'month', 'Backspace')
    await press(w, 'year', 'Backspace')
    expect(w.emitted('update:modelValue')).toEqual([[null]])
  })

  test('a 12-hour field: Down on the empty hour gives 11, p turns it to 23', async () => {
    const w = mount(ZTimeField, { props: { locale: 'en-US' } })
    expect(texts(w)).toEqual(['hh', 'mm', 'AM'])
    await press(w, 'hour', 'ArrowDown')
    await press(w, 'minute', '0', '5')
    expect(w.emitted('update:modelValue')!.at(-1)).toEqual([{ hour: 11, minute: 5 }])
    await press(w, 'dayPeriod', 'p')
    expect(w.emitted('update:modelValue')!.at(-1)).toEqual([{ hour: 23, minute: 5 }])
    expect(texts(w)).toEqual(['11', '05', 'PM'])
    await press(w, 'dayPeriod', 'ArrowUp')
    expect(w.emitted('update:modelValue')!.at(-1)).toEqual([{ hour: 11, minute: 5 }])
  })

  test('the kit locale decides the clock; the prop wins over it', async () => {
    setKitLocale({ hour12: false })
    try {
      const w = mount(ZTimeField, { props: { granularity: 'second' } })
      expect(texts(w)).toEqual(['HH', 'mm', 'ss'])
      await w.setProps({ hour12: true })
      expect(texts(w)).toEqual(['hh', 'mm', 'ss', 'AM'])
    } finally {
      setKitLocale({ hour12: undefined })
    }
  })
})

describe('calendar', () => {
  const day = (w: VueWrapper, y: number, m: number, d: number) => w.find(`[data-date="${y}-${m}-${d}"]`)

  test('arrows choose the neighbouring day across months; limits and unavailable days refuse', async () => {
    const w = mount(ZCalendar, {
      props: {
        locale: 'en-US', defaultValue: { year: 2026, month: 3, day: 31 },
        maxValue: { year: 2026, month: 4, day: 10 }, unavailableDates: [{ year: 2026, month: 3, day: 24 }],
      },
      attachTo: document.body,
    })
    expect(w.findAll('[role="columnheader"]')[0]!.text()).toBe('Su')
    expect(w.findAll('[role="gridcell"]')).toHaveLength(42)
    expect(w.find('[data-calendar-title]').text()).toBe('March 2026')
    expect(w.findAll('button[tabindex="0"]')).toHaveLength(1)
    await day(w, 2026, 3, 31).trigger('keydown', { key: 'ArrowRight' })
    expect(w.emitted('change')).toEqual([[{ year: 2026, month: 4, day: 1 }]])
    expect(w.find('[data-calendar-title]').text()).toBe('April 2026')
    await nextTick()
    expect(document.activeElement).toBe(day(w, 2026, 4, 1).element)
    await day(w, 2026, 4, 1).trigger('keydown', { key: 'ArrowDown' })
    await day(w, 2026, 4, 8).trigger('keydown', { key: 'ArrowDown' }) // 15 April is past the maximum
    expect(w.emitted('change')).toHaveLength(2)
    await w.find('[aria-label="Previous"]').trigger('click')
    await day(w, 2026, 3, 24).trigger('click')
    expect(w.emitted('change')).toHaveLength(2)
  })

  test('the year grid holds twelve years from five before; Next pages it by 12', async () => {
    const w = mount(ZCalendar, { props: { showYearPicker: true, defaultValue: { year: 2026, month: 3, day: 1 } } })
    await w.find('[data-calendar-title]').trigger('click')
    const years = () => w.findAll('[data-year-grid] button').map((b) => b.text())
    expect(years()[0]).toBe('2021')
    await w.find('[aria-label="Next"]').trigger('click')
    expect(years()[0]).toBe('2033')
    await w.findAll('[data-year-grid] button')[2]!.trigger('click')
    expect(w.find('[data-calendar-title]').text()).toBe('March 2035')
  })

  test('disabled and read-only calendars choose nothing', async () => {
    for (const props of [{ disabled: true }, { readonly: true }]) {
      const w = mount(ZCalendar, { props: { ...props, defaultValue: { year: 2026, month: 4, day: 2 } } })
      await day(w, 2026, 4, 9).trigger('click')
      expect(w.emitted('change')).toBeUndefined()
    }
  })

  test('range: 3 April then a hover on 1 April shows 1-3; a click there stores it', async () => {
    const w = mount(ZRangeCalendar, { props: { locale: 'en-US' } })
    await day(w, 2026, 4, 3).trigger('click')
    expect(w.emitted('update:modelValue')![0]).toEqual([{ start: { year: 2026, month: 4, day: 3 }, end: null }])
    expect(w.text()).toContain('Click another date to complete the range')
    await day(w, 2026, 4, 1).trigger('mouseenter')
    expect(w.findAll('[data-in-range]').map((c) => c.find('button').text())).toEqual(['2'])
    expect(day(w, 2026, 4, 1).attributes('data-range-edge')).toBe('start')
    await day(w, 2026, 4, 1).trigger('click')
    expect(w.emitted('update:modelValue')![1]).toEqual([{ start: { year: 2026, month: 4, day: 1 }, end: { year: 2026, month: 4, day: 3 } }])
    expect(w.text()).not.toContain('Click another date')
  })
})

describe('date picker', () => {
  test('a format value reads and writes text; an impossible date reads as none', async () => {
    const w = mount(ZDatePicker, { props: { format: 'YY-MM-DD', displayFormat: 'YYYY-MM-DD', modelValue: '99-05-01' } })
    expect(texts(w)).toEqual(['1999', '05', '01'])
    await w.setProps({ format: 'DD/MM/YYYY', modelValue: '31/02/2024' })
    expect(texts(w)).toEqual(['yyyy', 'mm', 'dd'])
    await press(w, 'year', '2', '0', '2', '4')
    await press(w, 'month', '0', '3')
    await press(w, 'day', '0', '9')
    expect(w.emitted('update:modelValue')!.at(-1)).toEqual(['09/03/2024'])
  })

  test('choosing a day closes the popover 120 ms later and returns focus to the field', async () => {
    const w = mount(ZDatePicker, { props: { label: 'Expiry', locale: 'en-US' }, attachTo: document.body })
    await w.find('[aria-label="Open calendar"]').trigger('click')
    const dialog = () => document.querySelector('[role="dialog"][aria-label="Expiry"]')
    expect(dialog()).not.toBeNull()
    ;(document.querySelector('[data-date="2026-4-20"]') as HTMLElement).click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([[{ year: 2026, month: 4, day: 20 }]])
    vi.advanceTimersByTime(119)
    await nextTick()
    expect(dialog()).not.toBeNull()
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(dialog()).toBeNull()
    expect(document.activeElement).toBe(seg(w, 'month').element)
  })

  test('a read-only picker does not open', async () => {
    const w = mount(ZDatePicker, { props: { readonly: true }, attachTo: document.body })
    expect(w.find('[aria-label="Open calendar"]').attributes('disabled')).toBeDefined()
    expect(w.find('[role="group"]').attributes('aria-label')).toBe('Date picker')
  })
})

describe('colour controls', () => {
  test.each([
    ['hue', 100, 'ArrowRight', 101],
    ['hue', 355, 'PageUp', 360],
    ['hue', 100, 'Home', 0],
    ['alpha', 0.5, 'ArrowLeft', 0.49],
    ['alpha', 0.5, 'PageDown', 0.4],
    ['alpha', 0.5, 'End', 1],
    ['red', 0, 'ArrowDown', 0],
  ] as const)('%s slider at %s, %s gives %s', async (channel, start, key, want) => {
    const w = mount(ZColorSlider, { props: { channel, defaultValue: start } })
    await w.find('[role="slider"]').trigger('keydown', { key })
    const got = w.emitted('change')?.at(-1)?.[0] ?? start
    expect(got).toBe(want)
  })

  test('the area reads white at the top left and pure hue at the top right; keys move within 0..100', async () => {
    const white = mount(ZColorArea, { props: { modelValue: { x: 0, y: 100 } } })
    expect(white.find('[role="slider"]').attributes('data-color')).toBe('#ffffff')
    const red = mount(ZColorArea, { props: { defaultValue: { x: 100, y: 100 }, hue: 0 } })
    expect(red.find('[role="slider"]').attributes('data-color')).toBe('#ff0000')
    await red.find('[role="slider"]').trigger('keydown', { key: 'ArrowRight' })
    await red.find('[role="slider"]').trigger('keydown', { key: 'PageDown' })
    expect(red.emitted('change')).toEqual([[{ x: 100, y: 90 }]])
  })

  test('picker: a short hex changes nothing, a full one keeps alpha; a transparent value keeps its hex', async () => {
    const w = mount(ZColorPicker, { props: { defaultValue: { h: 0, s: 100, v: 100, a: 0 } }, attachTo: document.body })
    expect(w.find('[data-hex-text]').text()).toBe('#ff0000')
    await w.find('button').trigger('click')
    const hex = document.querySelector('input[aria-label="Hex color"]') as HTMLInputElement
    hex.value = '#12'
    hex.dispatchEvent(new Event('input'))
    expect(w.emitted('change')).toBeUndefined()
    hex.value = '#295fcc'
    hex.dispatchEvent(new Event('input'))
    expect(w.emitted('change')).toEqual([[{ h: 220, s: 80, v: 80, a: 0 }]])
  })

  test('picker swatches: a three-digit swatch is expanded; the current one is ringed', async () => {
    const w = mount(ZColorPicker, { props: { showSwatches: true, swatches: ['#0f0', '#ff0000'], defaultValue: { h: 0, s: 100, v: 100, a: 0.4 } }, attachTo: document.body })
    await w.find('button').trigger('click')
    const swatches = [...document.querySelectorAll('button[aria-label^="#"]')] as HTMLElement[]
    expect(swatches.map((s) => s.hasAttribute('data-current'))).toEqual([false, true])
    swatches[0]!.click()
    expect(w.emitted('change')).toEqual([[{ h: 120, s: 100, v: 100, a: 0.4 }]])
  })
})
