import { afterEach, describe, expect, test } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import ZSelect from '@/kit/controls/ZSelect.vue'
import ZAutocomplete from '@/kit/controls/ZAutocomplete.vue'
import ZCheckbox from '@/kit/controls/ZCheckbox.vue'
import ZInputOtp from '@/kit/controls/ZInputOtp.vue'
import ZTagInput from '@/kit/controls/ZTagInput.vue'
import ZForm from '@/kit/controls/ZForm.vue'
import ZInput from '@/kit/controls/ZInput.vue'

const wrappers: VueWrapper[] = []
afterEach(() => { wrappers.splice(0).forEach((w) => w.unmount()); document.body.innerHTML = '' })
// eslint-disable-next-line @typescript-eslint/no-explicit-any
function m(c: any, opts: Record<string, unknown>): VueWrapper<any> {
  const w = mount(c, { attachTo: document.body, ...opts })
  wrappers.push(w)
  return w
}
const options = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta', disabled: true },
  { value: 'c', label: 'Gamma' },
  { value: 'd', label: 'Delta' },
]
const highlighted = () => document.querySelector('[role="option"].bg-default')?.textContent?.trim()

describe('ZSelect', () => {
  test('reopened on the chosen option; no wrap past the last enabled option; Enter picks and closes', async () => {
    const w = m(ZSelect, { props: { options, modelValue: 'c' } })
    const button = w.find('button')
    await button.trigger('keydown', { key: 'ArrowDown' })
    await nextTick(); await nextTick()
    expect(highlighted()).toBe('Gamma')
    await button.trigger('keydown', { key: 'ArrowDown' })
    expect(highlighted()).toBe('Delta')
    await button.trigger('keydown', { key: 'ArrowDown' })
    expect(highlighted()).toBe('Delta')
    await button.trigger('keydown', { key: 'ArrowUp' })
    await button.trigger('keydown', { key: 'ArrowUp' })
    expect(highlighted()).toBe('Alpha')
    await button.trigger('keydown', { key: 'End' })
    await button.trigger('keydown', { key: 'Enter' })
    expect(w.emitted('change')).toEqual([['d']])
    expect(w.emitted('open')).toHaveLength(1)
    expect(w.emitted('close')).toHaveLength(1)
    await nextTick()
    expect(document.querySelector('[role="listbox"]')).toBeNull()
  })

  test('multiple mode toggles, stays open and joins labels with ", "', async () => {
    const w = m(ZSelect, { props: { options, multiple: true, defaultValue: ['d'] } })
    expect(w.find('button span').text()).toBe('Delta')
    await w.find('button').trigger('click')
    await nextTick(); await nextTick()
    const rows = document.querySelectorAll<HTMLElement>('[role="option"]')
    rows[0].click()
    rows[1].click() // disabled
    await nextTick()
    expect(w.emitted('change')).toEqual([[['d', 'a']]])
    expect(document.querySelector('[role="listbox"]')).not.toBeNull()
    expect(w.find('button span').text()).toBe('Delta, Alpha')
  })

  test('placeholder text without a choice', () => {
    const w = m(ZSelect, { props: { options } })
    expect(w.find('button span').text()).toBe('Select an option')
  })
})

describe('ZAutocomplete', () => {
  test('filters without case, highlights the first row, no wrap, Enter picks', async () => {
    const w = m(ZAutocomplete, { props: { options } })
    const input = w.find('input')
    await input.trigger('focus')
    await input.setValue('TA')
    await nextTick()
    const labels = [...document.querySelectorAll('[role="option"]')].map((e) => e.textContent?.trim())
    expect(labels).toEqual(['Beta', 'Delta'])
    expect(highlighted()).toBe('Delta')
    await input.trigger('keydown', { key: 'ArrowUp' })
    expect(highlighted()).toBe('Delta')
    await input.trigger('keydown', { key: 'Enter' })
    expect(w.emitted('change')).toEqual([['d']])
    expect(w.emitted('inputChange')).toEqual([['TA']])
    await nextTick()
    expect((input.element as HTMLInputElement).value).toBe('Delta')
  })

  test('nothing matches: one disabled row with the empty message', async () => {
    const w = m(ZAutocomplete, { props: { options } })
    await w.find('input').setValue('zzz')
    await nextTick()
    const rows = document.querySelectorAll('[role="option"]')
    expect(rows).toHaveLength(1)
    expect(rows[0].textContent?.trim()).toBe('No results found')
    expect(rows[0].getAttribute('aria-disabled')).toBe('true')
  })

  test.each([
    [true, 'Omega'],
    [false, ''],
  ])('allowCustomValue %s: an unmatched text after closing shows %j and the value stays', async (allow, shown) => {
    const w = m(ZAutocomplete, { props: { options, allowCustomValue: allow } })
    const input = w.find('input')
    await input.setValue('Omega')
    await input.trigger('keydown', { key: 'Tab' })
    await nextTick()
    expect((input.element as HTMLInputElement).value).toBe(shown)
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })
})

test('an indeterminate checkbox clicked clears indeterminate and becomes checked', async () => {
  const w = m(ZCheckbox, { props: { indeterminate: true, label: 'All' } })
  const box = w.find('[role="checkbox"]')
  expect(box.attributes('aria-checked')).toBe('mixed')
  await box.trigger('click')
  expect(w.emitted('update:indeterminate')).toEqual([[false]])
  expect(w.emitted('update:modelValue')).toEqual([[true]])
})

describe('ZInputOtp', () => {
  function paste(el: Element, text: string) {
    const e = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent
    Object.defineProperty(e, 'clipboardData', { value: { getData: () => text } })
    el.dispatchEvent(e)
  }
  test.each([
    ['12a4567', '124567'],
    ['123-456', '123456'],
    ['12 34 56 78', '123456'],
  ])('pasting %j fills every slot with %j and completes', async (text, code) => {
    const w = m(ZInputOtp, { props: {} })
    paste(w.find('input').element, text)
    await nextTick()
    expect(w.emitted('complete')).toEqual([[code]])
    expect((w.find('input').element as HTMLInputElement).value).toBe(code)
  })

  test('Backspace removes the last character', async () => {
    const w = m(ZInputOtp, { props: { defaultValue: '123' } })
    await w.find('input').trigger('keydown', { key: 'Backspace' })
    expect(w.emitted('update:modelValue')).toEqual([['12']])
  })
})

test('a tag input given "a, b,,c" adds three tags', async () => {
  const w = m(ZTagInput, { props: {} })
  await w.find('input').setValue('a, b,,c')
  expect(w.emitted('add')).toEqual([['a'], ['b'], ['c']])
  expect(w.emitted('update:modelValue')).toEqual([[['a', 'b', 'c']]])
  await w.find('input').trigger('keydown', { key: 'Backspace' })
  expect(w.emitted('remove')).toEqual([['c']])
})

test('ZForm: errors follow the prop, reset clears them', async () => {
  const form = m({
    components: { ZForm, ZInput },
    props: ['errors'],
    template: '<ZForm :validation-errors="errors"><ZInput name="email" /></ZForm>',
  }, { props: { errors: { email: ['First', 'Second'] } } })
  expect(form.find('[role="alert"]').text()).toBe('First')
  await form.setProps({ errors: { email: 'Changed' } })
  expect(form.find('[role="alert"]').text()).toBe('Changed')
  await form.find('form').trigger('reset')
  expect(form.find('[role="alert"]').exists()).toBe(false)
})
