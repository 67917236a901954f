import { describe, expect, it } from 'vitest'
import * as charting from '@/charting'
import { INDICATORS } from '@/charting/indicators/registry'

describe('indicator registry', () => {
  it('names an exported function for every indicator', () => {
    const missing = INDICATORS.filter((d) => typeof (charting as Record<string, unknown>)[d.apiFunction] !== 'function').map((d) => d.id)
    expect(missing).toEqual([])
  })

  it('gives every indicator and every preset an id of its own', () => {
    const repeated = (ids: string[]) => ids.filter((id, i) => ids.indexOf(id) !== i)
    expect(repeated(INDICATORS.map((d) => d.id))).toEqual([])
    expect(repeated(INDICATORS.map((d) => d.preset.id))).toEqual([])
  })
})
