import type { IconDefinition } from '@/kit'

/** A drawing tool or an indicator as the side toolbar lists it. */
export interface CatalogueEntry<T extends string, C extends string> {
  id: string
  name: string
  description: string
  category: C
  /** The exported function that puts it on a chart. */
  apiFunction: string
  type: T
  icon: IconDefinition
}

type Listed<C extends string> = Pick<CatalogueEntry<string, C>, 'id' | 'name' | 'description' | 'category' | 'apiFunction' | 'icon'>

/** The entries of a list of definitions, in their order. */
export function catalogueOf<T extends string, C extends string>(type: T, definitions: readonly Listed<C>[]): readonly CatalogueEntry<T, C>[] {
  return Object.freeze(
    definitions.map(({ id, name, description, category, apiFunction, icon }) => Object.freeze({ id, name, description, category, apiFunction, type, icon })),
  )
}
