import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import PositionsAccountBar, { type AccountBarFigures } from '@/trading/positions/PositionsAccountBar.vue'

const figures = (f: Partial<AccountBarFigures>): AccountBarFigures => ({
  balance: 10000, equity: 10000, margin: 0, free_margin: 10000, margin_level: 0, open_positions: 0, total_pnl: 0, ...f,
})

describe('margin level in the account bar', () => {
  it.each([
    ['no margin in use', figures({}), '-', []],
    ['a margin level the store reported without margin', figures({ margin_level: 0, margin: 0 }), '-', []],
    ['a safe level', figures({ margin: 100, margin_level: 10000 }), '10,000.00%', ['text-green-500']],
    ['a level near the call', figures({ margin: 100, margin_level: 150 }), '150.00%', ['text-amber-500']],
    ['a level below 100 %', figures({ margin: 100, margin_level: 80 }), '80.00%', ['text-red-500']],
  ])('%s shows %s', (_name, metrics, shown, classes) => {
    const w = mount(PositionsAccountBar, { props: { metrics } })
    const level = w.get('[data-testid="bar-margin-level"]')
    expect(level.text()).toBe(shown)
    expect(level.classes().filter((c) => c.startsWith('text-'))).toEqual(classes)
  })
})
