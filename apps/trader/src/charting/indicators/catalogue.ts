import { catalogueOf, type CatalogueEntry } from '../catalogue'
import type { IndicatorCategory } from './definition'
import { INDICATORS } from './registry'

/** An indicator as the side toolbar lists it; `id` is the preset type it switches. */
export type IndicatorCatalogueEntry = CatalogueEntry<'indicator', IndicatorCategory>

export const INDICATOR_CATALOGUE: readonly IndicatorCatalogueEntry[] = catalogueOf('indicator', INDICATORS)

/** The catalogue's indicators of one category, in catalogue order. */
export function indicatorEntriesIn(category: IndicatorCategory): IndicatorCatalogueEntry[] {
  return INDICATOR_CATALOGUE.filter((e) => e.category === category)
}
