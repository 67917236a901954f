import { catalogueOf, type CatalogueEntry } from '../catalogue'
import type { DrawingToolCategory } from './definition'
import { DRAWING_TOOLS } from './registry'

/** A drawing tool as the side toolbar lists it; `id` is what `activateTool` takes. */
export type DrawingToolEntry = CatalogueEntry<'drawing', DrawingToolCategory>

export const DRAWING_TOOL_CATALOGUE: readonly DrawingToolEntry[] = catalogueOf('drawing', DRAWING_TOOLS)

export function findDrawingTool(id: string): DrawingToolEntry | undefined {
  return DRAWING_TOOL_CATALOGUE.find((e) => e.id === id)
}

/** The catalogue's tools of one category, in catalogue order. */
export function drawingToolsIn(category: DrawingToolCategory): DrawingToolEntry[] {
  return DRAWING_TOOL_CATALOGUE.filter((e) => e.category === category)
}
