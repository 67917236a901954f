import type { DrawingToolDefinition } from './definition'
import { arrowTool } from './tools/ArrowTool'
import { brushTool } from './tools/BrushTool'
import { circleTool } from './tools/CircleTool'
import { fibExtensionTool } from './tools/FibonacciExtensionTool'
import { fibFanTool } from './tools/FibonacciFanTool'
import { fibRetracementTool } from './tools/FibonacciTool'
import { ganttTool } from './tools/GanttTool'
import { horizontalLineTool } from './tools/HorizontalLineTool'
import { positionTool } from './tools/PositionTool'
import { rectangleTool } from './tools/RectangleTool'
import { rulerTool } from './tools/RulerTool'
import { textTool } from './tools/TextTool'
import { trendLineTool } from './tools/TrendLineTool'
import { verticalLineTool } from './tools/VerticalLineTool'

/** Every drawing tool, in the order the toolbars list them. */
export const DRAWING_TOOLS: readonly DrawingToolDefinition[] = Object.freeze([
  positionTool,
  rulerTool,
  fibRetracementTool,
  fibExtensionTool,
  fibFanTool,
  trendLineTool,
  horizontalLineTool,
  verticalLineTool,
  arrowTool,
  rectangleTool,
  circleTool,
  ganttTool,
  brushTool,
  textTool,
])

const byId = new Map(DRAWING_TOOLS.flatMap((d) => [[d.id, d], [d.kind, d]] as const))

/** The tool of an id (what the toolbars send, a saved drawing's `type`) or of a live tool's `type`. */
export function drawingToolOf(id: string): DrawingToolDefinition | undefined {
  return byId.get(id)
}
