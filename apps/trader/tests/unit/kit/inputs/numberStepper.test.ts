import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import NumberStepper from '@/kit/inputs/NumberStepper.vue'

type Props = InstanceType<typeof NumberStepper>['$props']

function stepper(props: Props) {
  const w = mount(NumberStepper, { props })
  const input = w.get('input')
  const emitted = () => (w.emitted('update:modelValue') ?? []).map((e) => e[0])
  return { w, input, emitted, up: w.find('[aria-label="Increase"]'), down: w.find('[aria-label="Decrease"]') }
}

describe('NumberStepper', () => {
  const typing: [string, Props, string, unknown[]][] = [
    ['a lone minus emits 0', { min: 0 }, '-', [0]],
    ['an empty box emits 0', { min: 0.01 }, '', [0]],
    ['a number goes out unrounded', { decimals: 2 }, '0.123', [0.123]],
    ['below the minimum is not clamped while typing', { min: 10, max: 100 }, '1', [1]],
    ['text that is no number emits nothing', {}, '1.2.3', []],
  ]
  it.each(typing)('typing: %s', async (_, props, text, want) => {
    const s = stepper(props)
    await s.input.setValue(text)
    expect(s.emitted()).toEqual(want)
  })

  it('lets 15 be typed with minimum 10 and clamps only when the edit ends', async () => {
    const s = stepper({ min: 10, max: 100, decimals: 0, step: 1 })
    await s.input.setValue('1')
    await s.input.setValue('15')
    expect((s.input.element as HTMLInputElement).value).toBe('15')
    await s.input.trigger('blur')
    expect(s.emitted()).toEqual([1, 15, 15])
  })

  const leaving: [string, Props, string, unknown[]][] = [
    ['an empty box emits the minimum', { min: 0 }, '', [0, 0]],
    ['a lone minus emits the minimum', { min: 0.01 }, '-', [0, 0.01]],
    ['a number is clamped to the maximum', { max: 100 }, '250', [250, 100]],
    ['a number is rounded to the decimals', { decimals: 2 }, '0.126', [0.126, 0.13]],
    ['below the minimum is raised to it', { min: 0.01 }, '0.001', [0.001, 0.01]],
  ]
  it.each(leaving)('leaving the box: %s', async (_, props, text, want) => {
    const s = stepper(props)
    await s.input.setValue(text)
    await s.input.trigger('blur')
    expect(s.emitted()).toEqual(want)
  })

  const buttons: [string, Props, 'up' | 'down', number][] = [
    ['up from the model', { modelValue: 0.07, step: 0.01 }, 'up', 0.08],
    ['down from the model', { modelValue: '1.10000', step: 0.00001, decimals: 5 }, 'down', 1.09999],
    ['up on an empty model counts from the placeholder', { modelValue: '', placeholder: '1.10', startFromPlaceholder: true }, 'up', 1.11],
    ['up on 0 without the placeholder rule counts from 0', { modelValue: 0, placeholder: '1.10' }, 'up', 0.01],
    ['up stops at the maximum', { modelValue: 99.995, max: 100, decimals: 2 }, 'up', 100],
    ['down stops at the minimum', { modelValue: 0.015, min: 0.01, decimals: 2 }, 'down', 0.01],
  ]
  it.each(buttons)('buttons: %s', async (_, props, which, want) => {
    const s = stepper(props)
    await s[which].trigger('click')
    expect(s.emitted()).toEqual([want])
  })

  it('disables the buttons at the limits and when disabled', async () => {
    const s = stepper({ modelValue: 100, max: 100, min: 0 })
    expect(s.up.attributes('disabled')).toBeDefined()
    expect(s.down.attributes('disabled')).toBeUndefined()
    await s.w.setProps({ modelValue: 0 })
    expect(s.down.attributes('disabled')).toBeDefined()
    await s.w.setProps({ modelValue: 50, disabled: true })
    expect(s.up.attributes('disabled')).toBeDefined()
    expect(s.down.attributes('disabled')).toBeDefined()
  })

  it('shows a model changed from outside and can hide either button', async () => {
    const s = stepper({ modelValue: 1, showTop: false })
    expect(s.up.exists()).toBe(false)
    await s.w.setProps({ modelValue: 2.5 })
    expect((s.input.element as HTMLInputElement).value).toBe('2.5')
  })
})
