import { describe, expect, it } from 'vitest'
import { INDICATORS } from '@/charting/indicators/registry'

describe('indicator registry', () => {
  it('gives every indicator and every preset an id of its own', () => {
    const repeated = (ids: string[]) => ids.filter((id, i) => ids.indexOf(id) !== i)
    expect(repeated(INDICATORS.map((d) => d.id))).toEqual([])
    expect(repeated(INDICATORS.map((d) => d.preset.id))).toEqual([])
  })
})
