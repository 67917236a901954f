import type { IconDefinition } from '@/kit'
import type { DrawingToolCategory } from './definition'
import { DRAWING_TOOLS } from './registry'

/** A drawing tool as the side toolbar lists it; `id` is what `activateTool` takes. */
export interface DrawingToolEntry {
  id: string
  name: string
  description: string
  category: DrawingToolCategory
  apiFunction: string
  type: 'drawing'
  icon: IconDefinition
}

export const DRAWING_TOOL_CATALOGUE: readonly DrawingToolEntry[] = Object.freeze(
  DRAWING_TOOLS.map(({ id, name, description, category, apiFunction, icon }) =>
    Object.freeze({ id, name, description, category, apiFunction, type: 'drawing' as const, icon }),
  ),
)

export function findDrawingTool(id: string): DrawingToolEntry | undefined {
  return DRAWING_TOOL_CATALOGUE.find((e) => e.id === id)
}

/** The catalogue's tools of one category, in catalogue order. */
export function drawingToolsIn(category: DrawingToolCategory): DrawingToolEntry[] {
  return DRAWING_TOOL_CATALOGUE.filter((e) => e.category === category)
}
