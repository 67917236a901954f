import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import ZNumberField from '@/kit/controls/ZNumberField.vue'

beforeEach(() => { vi.useFakeTimers() })
afterEach(() => { vi.useRealTimers() })

function field(props: Record<string, unknown>) {
  // v-model loop so the field is controlled as the screens use it
  const w = mount(ZNumberField, {
    props: { ...props, 'onUpdate:modelValue': (v: number | null) => w.setProps({ modelValue: v }) },
  })
  return w
}
const shown = (w: ReturnType<typeof field>) => (w.find('input').element as HTMLInputElement).value

describe('ZNumberField', () => {
  test('holding Increase from 0: 1 at once, 2 at 400 ms, then one more every 80 ms', async () => {
    const w = field({ modelValue: 0, min: 0 })
    expect(w.find('[aria-label="Decrease"]').attributes('disabled')).toBeDefined()
    const inc = w.find('[aria-label="Increase"]')
    await inc.trigger('mousedown', { button: 0 })
    await nextTick()
    expect(w.props('modelValue')).toBe(1)
    await vi.advanceTimersByTimeAsync(399)
    expect(w.props('modelValue')).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(w.props('modelValue')).toBe(2)
    await vi.advanceTimersByTimeAsync(160)
    expect(w.props('modelValue')).toBe(4)
    await inc.trigger('mouseup')
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.props('modelValue')).toBe(4)
  })

  test('repeat stops at the bound', async () => {
    const w = field({ modelValue: 8, max: 10 })
    await w.find('[aria-label="Increase"]').trigger('mousedown', { button: 0 })
    await vi.advanceTimersByTimeAsync(3000)
    expect(w.props('modelValue')).toBe(10)
    expect(w.emitted('update:modelValue')).toEqual([[9], [10]])
  })

  test('the price step shows and emits exact sums', async () => {
    const w = field({ modelValue: 1.1, step: 0.00001, min: 0 })
    await w.find('input').trigger('keydown', { key: 'ArrowUp' })
    await nextTick()
    await nextTick()
    expect(w.emitted('change')).toEqual([[1.10001]])
    expect(shown(w)).toBe('1.10001')
  })

  test.each([
    ['-', null, '-', ''],
    ['12abc', 12, '12abc', '12'],
    ['1,5', 15, '1,5', '15'],
    ['250', 100, '250', '100'],
  ])('typing %j sets %j, keeps %j while typing and shows %j after blur', async (typed, value, during, after) => {
    const w = field({ modelValue: 7, max: 100 })
    const input = w.find('input')
    await input.trigger('focus')
    await input.setValue(typed)
    await nextTick()
    expect(w.props('modelValue')).toBe(value)
    expect(shown(w)).toBe(during)
    await input.trigger('blur')
    await nextTick()
    expect(shown(w)).toBe(after)
    expect(w.emitted('blur')).toHaveLength(1)
  })

  test('text that does not read leaves the value alone', async () => {
    const w = field({ modelValue: 7 })
    await w.find('input').setValue('abc')
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })

  test.each([
    [{}, 'Home', 5],
    [{ min: -3 }, 'Home', -3],
    [{ max: 9 }, 'End', 9],
    [{}, 'PageUp', 15],
    [{ readonly: true }, 'ArrowUp', 5],
  ])('%j with %s gives %d', async (extra, key, out) => {
    const w = field({ modelValue: 5, ...extra })
    await w.find('input').trigger('keydown', { key })
    await nextTick()
    expect(w.props('modelValue')).toBe(out)
  })

  test('ids come from the page counter with their prefixes', () => {
    const w = mount(ZNumberField, { props: { label: 'Price', description: 'd' } })
    expect(w.find('input').attributes('id')).toMatch(/^nf-zarn-\d+$/)
    expect(w.find('p').attributes('id')).toMatch(/^nf-desc-zarn-\d+$/)
  })
})
