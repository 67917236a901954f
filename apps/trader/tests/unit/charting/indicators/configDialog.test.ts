import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import IndicatorConfigDialog from '@/charting/indicators/IndicatorConfigDialog.vue'
import { colourToHsv, defaultConfig, hsvToColour } from '@/charting/indicators/configFields'

let w: VueWrapper | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
})

async function open(indicator: { id: string; name?: string; description?: string } | null) {
  w = mount(IndicatorConfigDialog, { props: { visible: true, indicator }, attachTo: document.body })
  await nextTick()
  await nextTick()
}
const button = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`)!
const input = (field: string) => document.querySelector<HTMLInputElement>(`input[data-field="${field}"]`)!

describe('indicator settings dialog', () => {
  it('offers the fields of the indicator at their defaults and applies them', async () => {
    await open({ id: 'macd', name: 'MACD', description: 'Moving Average Convergence Divergence' })
    expect(document.body.textContent).toContain('Configure MACD')
    expect(['fastPeriod', 'slowPeriod', 'signalPeriod'].map((f) => input(f).value)).toEqual(['12', '26', '9'])
    button('indicator-config-apply').click()
    expect(w!.emitted('apply')).toEqual([[{ fastPeriod: 12, slowPeriod: 26, signalPeriod: 9 }]])
    expect(w!.emitted('update:visible')).toEqual([[false]])
  })

  it('starts from the defaults at every opening, whatever was changed before', async () => {
    await open({ id: 'sma', name: 'SMA' })
    const vm = w!.vm as unknown as { values: Record<string, unknown> }
    vm.values.period = 99
    await w!.setProps({ visible: false })
    await w!.setProps({ visible: true })
    await nextTick()
    button('indicator-config-apply').click()
    expect((w!.emitted('apply') as unknown[][])[0][0]).toEqual({ period: 20, color: '#2196F3', lineWidth: 2 })
  })

  it('says so when an indicator has no settings, and Cancel applies nothing', async () => {
    await open({ id: 'unknown' })
    expect(document.body.textContent).toContain('Configure Indicator')
    expect(document.body.textContent).toContain('Configuration options for this indicator are not yet defined.')
    button('indicator-config-cancel').click()
    expect(w!.emitted('apply')).toBeUndefined()
    expect(w!.emitted('update:visible')).toEqual([[false]])
  })

  it('holds colours as six upper-case hex digits, and reads a text that is no colour as black', () => {
    expect(defaultConfig('volume')).toEqual({ colorUp: '#26A69A', colorDown: '#EF5350' })
    expect(hsvToColour({ h: 120, s: 100, v: 100, a: 1 })).toBe('#00FF00')
    expect(hsvToColour({ h: 300, s: 50, v: 50, a: 1 })).toBe('#804080')
    expect(colourToHsv('not a colour')).toEqual({ h: 0, s: 0, v: 0, a: 1 })
    expect(hsvToColour(colourToHsv('#E91E63'))).toMatch(/^#[0-9A-F]{6}$/)
  })
})
