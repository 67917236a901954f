import { afterEach, describe, expect, test } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import {
  checkFiles,
  DropZone,
  fileExtension,
  fileTypeAllowed,
  dropZoneSize,
  NumberInput,
  pageChoice,
  Pagination,
  pagerView,
  PSelect,
  PTag,
  SearchInput,
  stepNumberText,
} from '@/kit'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('NumberInput', () => {
  test.each([
    ['0.07', 0.01, 1, undefined, undefined, '0.08'],
    ['0.07', 0.01, -1, undefined, undefined, '0.06'],
    ['1.10', 0.01, 1, undefined, undefined, '1.11'],
    ['1.5', 0.001, 1, undefined, undefined, '1.501'],
    ['abc', 0.01, 1, undefined, undefined, '0.01'],
    ['', 0.5, -1, undefined, undefined, '-0.5'],
    [3, 1, 1, undefined, undefined, '4'],
    ['9.99', 0.02, 1, undefined, 10, '10.00'],
    ['0.01', 0.05, -1, 0, undefined, '0.00'],
    ['0.30', 0.1, 1, undefined, 0.305, '0.305'],
  ] as const)('%j by %d (%d) with min %s max %s gives %s', (model, step, dir, min, max, expected) => {
    expect(stepNumberText(model, step, dir, min, max)).toBe(expected)
  })

  test('keystrokes pass the text unchanged; the buttons emit stepped text', async () => {
    const w = mount(NumberInput, { props: { modelValue: '0.07' } })
    await w.find('input').setValue('0.0x')
    await w.find('button[aria-label="Increase"]').trigger('click')
    await w.find('button[aria-label="Decrease"]').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([['0.0x'], ['0.08'], ['0.06']])
    expect(w.find('input').attributes('placeholder')).toBe('0.00')
  })
})

describe('Pagination', () => {
  test.each([
    [95, 10, 1, [1, 2, 3, 4, 5]],
    [95, 10, 5, [3, 4, 5, 6, 7]],
    [95, 10, 10, [6, 7, 8, 9, 10]],
    [30, 10, 2, [1, 2, 3]],
    [61, 20, 4, [1, 2, 3, 4]],
  ])('total %d, %d per page, page %d shows %j', (total, perPage, currentPage, numbers) => {
    expect(pagerView({ total, perPage, currentPage }).numbers).toEqual(numbers)
  })

  test.each([
    [3, { page: 2, first: 20, rows: 10 }],
    [1, { page: 0, first: 0, rows: 10 }],
    [5, null],
    [0, null],
    [11, null],
  ])('on page 5 of 10, choosing %d gives %j', (p, expected) => {
    expect(pageChoice(p, { total: 95, perPage: 10, currentPage: 5 })).toEqual(expected)
  })

  test('draws nothing for one page; first/previous are off on page 1; numbers emit "page"', async () => {
    expect(mount(Pagination, { props: { total: 0 } }).find('nav').exists()).toBe(false)
    expect(mount(Pagination, { props: { total: 10, perPage: 10 } }).find('nav').exists()).toBe(false)
    const w = mount(Pagination, { props: { modelValue: { total: 95, perPage: 10, currentPage: 1 } } })
    const buttons = w.findAll('button')
    expect(buttons.map((b) => b.text())).toEqual(['«', '‹', '1', '2', '3', '4', '5', '›', '»'])
    expect(buttons.map((b) => b.attributes('disabled') !== undefined)).toEqual([true, true, false, false, false, false, false, false, false])
    await buttons[4]!.trigger('click')
    await buttons[2]!.trigger('click')
    await buttons[8]!.trigger('click')
    expect(w.emitted('page')).toEqual([[{ page: 2, first: 20, rows: 10 }], [{ page: 9, first: 90, rows: 10 }]])
  })
})

const file = (name: string, size = 10, type = '') => ({ name, size, type })

describe('DropZone rules', () => {
  test.each([
    ['report.PDF', '.pdf'],
    ['archive.tar.gz', '.gz'],
    ['README', '.readme'],
  ])('extension of %s is %s', (name, ext) => {
    expect(fileExtension(name)).toBe(ext)
  })

  test.each([
    ['no accept, no extensions', file('x.exe'), '', [], true],
    ['listed extension', file('notes.md'), '', ['.md'], true],
    ['README against .md', file('README'), '', ['.md'], false],
    ['accept by extension', file('a.CSV'), '.csv, .txt', [], true],
    ['accept by MIME group', file('p.png', 1, 'image/png'), 'image/*', [], true],
    ['accept by exact MIME', file('d', 1, 'application/json'), 'application/json', [], true],
    ['other MIME', file('v.mp4', 1, 'video/mp4'), 'image/*,.csv', [], false],
  ] as const)('%s', (_name, f, accept, extensions, ok) => {
    expect(fileTypeAllowed(f, accept, extensions)).toBe(ok)
  })

  test('without multiple the walk stops at the first accepted file; refusals name each file', () => {
    const big = file('big.csv', 5 * 1_048_576)
    const ok = file('ok.csv', 100)
    const also = file('also.csv', 100)
    expect(checkFiles([file('x.exe'), big, ok, also], { accept: '.csv', extensions: [], maxSizeMB: 4, multiple: false })).toEqual({
      accepted: [ok],
      messages: ['"x.exe" is not an allowed file type.', '"big.csv" exceeds the 4 MB limit.'],
    })
    expect(checkFiles([ok, big, also], { accept: '', extensions: [], maxSizeMB: 4, multiple: true }).accepted).toEqual([ok, also])
  })

  test.each([
    [1023, '1023 B'],
    [12800, '12.5 KB'],
    [1_310_720, '1.25 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(dropZoneSize(bytes)).toBe(text)
  })
})

describe('DropZone', () => {
  const drop = async (w: ReturnType<typeof mount>, files: File[]) => {
    const area = w.find('[data-dropzone]')
    await area.trigger('dragenter')
    expect(area.attributes('data-dragging')).toBeDefined()
    await area.trigger('drop', { dataTransfer: { files } })
    expect(area.attributes('data-dragging')).toBeUndefined()
  }

  test('the first file too large, the second chosen; reset clears it', async () => {
    const w = mount(DropZone, { props: { maxSizeMB: 1, hint: 'CSV up to 1 MB' } })
    expect(w.find('input[type="file"]').attributes('id')).toMatch(/^dropzone-\d+$/)
    expect(w.text()).toContain('Click to upload or drag and drop')
    expect(w.text()).toContain('CSV up to 1 MB')
    const big = new File([new Uint8Array(2 * 1_048_576)], 'big.csv')
    const small = new File([new Uint8Array(2048)], 'small.csv')
    await drop(w, [big, small])
    expect(w.emitted('select')).toEqual([[small]])
    expect(w.findAll('[data-dropzone-message]').map((m) => m.text())).toEqual(['"big.csv" exceeds the 1 MB limit.'])
    expect(w.find('[data-dropzone-title]').text()).toBe('small.csv')
    expect(w.text()).toContain('2.0 KB · click to replace')
    ;(w.vm as unknown as { reset: () => void }).reset()
    await nextTick()
    expect(w.emitted('reset')).toHaveLength(1)
    expect(w.findAll('[data-dropzone-message]')).toHaveLength(0)
    expect(w.find('[data-dropzone-title]').text()).toBe('Click to upload or drag and drop')
  })

  test('with multiple every accepted file goes out at once; nothing accepted emits nothing', async () => {
    const w = mount(DropZone, { props: { multiple: true, extensions: ['.md'] } })
    const a = new File(['a'], 'a.md')
    const b = new File(['b'], 'b.MD')
    await drop(w, [a, new File(['r'], 'README'), b])
    expect(w.emitted('selectMultiple')).toEqual([[[a, b]]])
    await drop(w, [new File(['r'], 'README')])
    expect(w.emitted('selectMultiple')).toHaveLength(1)
    expect(w.findAll('[data-dropzone-message]').map((m) => m.text())).toEqual(['"README" is not an allowed file type.'])
  })
})

describe('PSelect', () => {
  const options = [
    { name: 'Market', code: 0 },
    { name: 'Limit', code: 1 },
    { name: 'Stop', code: 2 },
  ]

  test.each([
    [1, 'Limit', false],
    [7, 'Choose', true],
    [undefined, 'Choose', true],
  ])('model %s shows %s', (modelValue, text, muted) => {
    const w = mount(PSelect, { props: { options, optionLabel: 'name', optionValue: 'code', placeholder: 'Choose', modelValue } })
    const label = w.find('[data-pselect-trigger] span')
    expect(label.text()).toBe(text)
    expect(label.classes().includes('text-muted')).toBe(muted)
  })

  test('opens under the trigger, filters by label, chooses, and closes on an outside click', async () => {
    const w = mount(PSelect, {
      attachTo: document.body,
      props: { options, optionLabel: 'name', optionValue: 'code', placeholder: 'Choose', filter: true, modelValue: 2 },
    })
    const trigger = w.find('[data-pselect-trigger]')
    ;(trigger.element as HTMLElement).getBoundingClientRect = () => ({ top: 10, bottom: 40, left: 30, width: 120 }) as DOMRect
    await trigger.trigger('click')
    await nextTick()
    const list = document.querySelector<HTMLElement>('[data-pselect-list]')!
    expect([list.style.top, list.style.left, list.style.width, list.style.zIndex]).toEqual(['42px', '30px', '120px', '9999'])
    expect(document.activeElement).toBe(list.querySelector('input'))
    expect(list.querySelector('[aria-selected="true"]')!.textContent).toBe('Stop')
    const box = list.querySelector('input')!
    box.value = 'LIM'
    box.dispatchEvent(new Event('input'))
    await nextTick()
    expect([...list.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['Limit'])
    box.value = 'zzz'
    box.dispatchEvent(new Event('input'))
    await nextTick()
    expect(list.textContent).toContain('No results')
    box.value = ''
    box.dispatchEvent(new Event('input'))
    await nextTick()
    ;(list.querySelectorAll('[role="option"]')[1] as HTMLElement).click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([[1]])
    expect(document.querySelector('[data-pselect-list]')).toBeNull()

    await trigger.trigger('click')
    await nextTick()
    document.body.click()
    await nextTick()
    expect(document.querySelector('[data-pselect-list]')).toBeNull()
    w.unmount()
  })

  test('plain texts are their own label and value; loading disables the trigger', async () => {
    const w = mount(PSelect, { props: { options: ['EURUSD', 'GBPUSD'], optionLabel: 'x', optionValue: 'y', placeholder: '-', modelValue: 'GBPUSD', loading: true } })
    expect(w.find('[data-pselect-trigger] span').text()).toBe('GBPUSD')
    expect(w.find('[data-pselect-trigger]').attributes('disabled')).toBeDefined()
  })
})

describe('PTag and SearchInput', () => {
  test.each([
    ['success', 'bg-green-100'],
    ['danger', 'bg-red-100'],
    ['contrast', 'bg-gray-900'],
    ['whatever', 'bg-primary/10'],
    [undefined, 'bg-primary/10'],
  ])('severity %s takes %s', (severity, cls) => {
    const w = mount(PTag, { props: { value: 'Open', severity, rounded: true }, slots: { default: '!' } })
    expect(w.text()).toBe('Open!')
    expect(w.classes()).toContain(cls)
    expect(w.classes()).toContain('rounded-full')
  })

  test('SearchInput hands its attributes to the inner input and reports text', async () => {
    const w = mount(SearchInput, { props: { modelValue: '' }, attrs: { 'data-x': 'q', maxlength: 8 } })
    const input = w.find('input')
    expect([input.attributes('data-x'), input.attributes('maxlength'), input.attributes('placeholder')]).toEqual(['q', '8', 'Search...'])
    await input.setValue('eur')
    expect(w.emitted('update:modelValue')).toEqual([['eur']])
  })
})
