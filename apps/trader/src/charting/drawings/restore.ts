import type { DrawingTool, SerializedDrawing } from './DrawingTool'
import { drawingToolOf } from './registry'
import { readSaved } from './saved'
import type { DrawingContext } from './scale'

/**
 * Builds the complete drawing that a saved entry describes, keeping its id.
 * Throws "Unknown drawing tool type: <type>" for a type without a tool.
 */
export function restoreToolFromData(ctx: DrawingContext, data: SerializedDrawing): DrawingTool {
  const tool = drawingToolOf(data.type)
  if (!tool) throw new Error(`Unknown drawing tool type: ${data.type}`)
  return tool.restore(ctx, readSaved(data))
}
