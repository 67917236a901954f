import { describe, expect, test } from 'vitest'
import { mount } from '@vue/test-utils'
import { ZPagination } from '@/kit'
import { landingPage, paginationItems } from '@/kit/data/pagination'

const show = (items: ReturnType<typeof paginationItems>) => items.map((i) => (typeof i === 'number' ? String(i) : i === 'start-gap' ? '<' : '>')).join(' ')

describe('pagination items', () => {
  test.each([
    // total, current, siblings, boundaries, shown
    [10, 5, 1, 1, '1 < 4 5 6 > 10'],
    [10, 2, 1, 1, '1 2 3 > 10'],
    [10, 1, 1, 1, '1 2 > 10'],
    [10, 9, 1, 1, '1 < 8 9 10'],
    [10, 10, 1, 1, '1 < 9 10'],
    [5, 3, 1, 1, '1 2 3 4 5'],
    [7, 4, 1, 1, '1 2 3 4 5 6 7'],
    [8, 4, 1, 1, '1 < 3 4 5 > 8'],
    [20, 10, 2, 2, '1 2 < 8 9 10 11 12 > 19 20'],
    [12, 6, 1, 0, '5 6 7'],
    [1, 1, 1, 1, '1'],
    [0, 1, 1, 1, ''],
    [-3, 1, 1, 1, ''],
  ])('total %i, page %i, siblings %i, boundaries %i: %s', (total, current, siblings, boundaries, want) => {
    expect(show(paginationItems(total, current, siblings, boundaries))).toBe(want)
  })

  test.each([
    [0, 10, false, 1],
    [11, 10, false, 10],
    [0, 10, true, 10],
    [11, 10, true, 1],
    [4, 10, true, 4],
  ])('a move to %i of %i (loop %s) lands on %i', (page, total, loop, want) => {
    expect(landingPage(page, total, loop)).toBe(want)
  })
})

describe('ZPagination', () => {
  const byLabel = (w: ReturnType<typeof mount>, label: string) => w.find(`[aria-label="${label}"]`)

  test('buttons name their pages and mark the current one; previous and next step', async () => {
    const w = mount(ZPagination, { props: { total: 10, defaultPage: 5, showSummary: true } })
    expect(w.find('nav').attributes('aria-label')).toBe('Pagination')
    expect(byLabel(w, 'Go to page 5').attributes('aria-current')).toBe('page')
    expect(w.findAll('[data-gap]').map((g) => g.text())).toEqual(['···', '···'])
    expect(w.find('[data-slot=pagination-summary]').text()).toBe('Page 5 of 10')
    await byLabel(w, 'Go to next page').trigger('click')
    await byLabel(w, 'Go to page 10').trigger('click')
    await byLabel(w, 'Go to page 10').trigger('click')
    await byLabel(w, 'Go to previous page').trigger('click')
    expect(w.emitted('change')).toEqual([[6], [10], [9]])
    expect(w.emitted('update:modelValue')).toEqual([[6], [10], [9]])
    expect(byLabel(w, 'Go to page 9').attributes('aria-current')).toBe('page')
  })

  test.each([
    [false, 10, 'Go to next page', true, []],
    [true, 10, 'Go to next page', false, [[1]]],
    [true, 1, 'Go to previous page', false, [[10]]],
    [false, 1, 'Go to previous page', true, []],
  ])('loop %s on page %i: %s disabled %s, emits %j', async (loop, page, label, disabled, emits) => {
    const w = mount(ZPagination, { props: { total: 10, modelValue: page, loop } })
    expect(byLabel(w, label).attributes('disabled') !== undefined).toBe(disabled)
    await byLabel(w, label).trigger('click')
    expect(w.emitted('update:modelValue') ?? []).toEqual(emits)
  })

  test('a controlled pager stays until its owner moves it; disabled does nothing', async () => {
    const w = mount(ZPagination, { props: { total: 3, modelValue: 1 } })
    await byLabel(w, 'Go to page 3').trigger('click')
    expect(byLabel(w, 'Go to page 1').attributes('aria-current')).toBe('page')
    await w.setProps({ modelValue: 3, disabled: true })
    expect(byLabel(w, 'Go to page 3').attributes('aria-current')).toBe('page')
    await byLabel(w, 'Go to page 2').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([[3]])
  })
})
