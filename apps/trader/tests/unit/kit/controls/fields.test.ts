import { describe, expect, test } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import ZInput from '@/kit/controls/ZInput.vue'
import { provideFormContext } from '@/kit/shared'

function inForm(errors: Record<string, string | string[]>, fieldProps: Record<string, unknown>) {
  return mount(defineComponent({
    setup() {
      provideFormContext({ validationErrors: errors })
      return () => h(ZInput, fieldProps)
    },
  }))
}

describe('form error rule by name', () => {
  test.each([
    [{ email: ['First problem', 'Second'] }, { name: 'email' }, 'First problem'],
    [{ email: 'Taken' }, { name: 'email' }, 'Taken'],
    [{ email: 'Taken' }, { name: 'email', errorMessage: 'Own' }, 'Own'],
    [{ email: 'Taken' }, { name: 'user' }, null],
    [{ email: 'Taken' }, {}, null],
  ])('errors %j, props %j show %j', (errors, props, shown) => {
    const w = inForm(errors, { label: 'Email', description: 'Work address', ...props })
    const alert = w.find('[role="alert"]')
    const input = w.find('input')
    if (shown === null) {
      expect(alert.exists()).toBe(false)
      expect(input.attributes('aria-describedby')).toBe(w.find('p').attributes('id'))
    } else {
      expect(alert.text()).toBe(shown)
      expect(input.attributes('aria-describedby')).toBe(alert.attributes('id'))
      expect(input.attributes('aria-invalid')).toBe('true')
      expect(w.find('label').classes()).toContain('text-danger')
    }
  })
})

describe('ZInput', () => {
  test('controlled input shows only what the owner passes back; clear empties and emits', async () => {
    const w = mount(ZInput, { props: { modelValue: 'abc', clearable: true } })
    await w.find('input').setValue('abcd')
    expect(w.emitted('update:modelValue')).toEqual([['abcd']])
    await w.setProps({ modelValue: 'abc' })
    expect((w.find('input').element as HTMLInputElement).value).toBe('abc')
    await w.find('button[aria-label="Clear input"]').trigger('click')
    expect(w.emitted('update:modelValue')!.at(-1)).toEqual([''])
    expect(w.emitted('clear')).toHaveLength(1)
  })

  test.each([
    [{ clearable: true, loading: true }, 'spinner'],
    [{ clearable: true }, 'clear'],
    [{ clearable: true, readonly: true }, 'end'],
    [{ clearable: false }, 'end'],
  ])('right end with %j shows the %s', (props, shown) => {
    const w = mount(ZInput, { props: { defaultValue: 'x', ...props }, slots: { end: '<i data-end />' } })
    expect({
      spinner: w.find('svg.animate-spin').exists(),
      clear: w.find('[aria-label="Clear input"]').exists(),
      end: w.find('[data-end]').exists(),
    }).toEqual({ spinner: shown === 'spinner', clear: shown === 'clear', end: shown === 'end' })
  })

  test('a number type reports the numeric value', async () => {
    const model = ref<string | number>('')
    const w = mount(ZInput, { props: { type: 'number', modelValue: model.value, 'onUpdate:modelValue': (v: string | number) => { model.value = v } } })
    await w.find('input').setValue('42')
    await nextTick()
    expect(model.value).toBe(42)
  })
})
