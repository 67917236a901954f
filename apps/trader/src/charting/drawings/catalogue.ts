import {
  ArrowUpRight,
  Brush,
  ChartGantt,
  Circle,
  Fan,
  FoldVertical,
  Minus,
  Rows3,
  Ruler,
  SeparatorVertical,
  Slash,
  Square,
  Target,
  Type,
} from 'lucide-vue-next'
import type { IconDefinition } from '@/kit'

export type DrawingToolCategory = 'trading' | 'fibonacci' | 'line' | 'shape' | 'annotation'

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

const entry = (id: string, name: string, description: string, category: DrawingToolCategory, apiFunction: string, icon: IconDefinition): DrawingToolEntry =>
  Object.freeze({ id, name, description, category, apiFunction, type: 'drawing' as const, icon })

export const DRAWING_TOOL_CATALOGUE: readonly DrawingToolEntry[] = Object.freeze([
  entry('position', 'Position', 'Mark trading positions with SL/TP', 'trading', 'createPositionTool', Target),
  entry('ruler', 'Ruler', 'Measure distance and percentage', 'trading', 'createRulerTool', Ruler),
  entry('fibRetracement', 'Fib Retracement', 'Fibonacci retracement levels', 'fibonacci', 'createFibonacciTool', Rows3),
  entry('fibExtension', 'Fib Extension', 'Fibonacci extension levels', 'fibonacci', 'createFibonacciExtensionTool', FoldVertical),
  entry('fibFan', 'Fib Fan', 'Fibonacci fan lines', 'fibonacci', 'createFibonacciFanTool', Fan),
  entry('trendLine', 'Trend Line', 'Draw trend lines', 'line', 'createTrendLineTool', Slash),
  entry('horizontalLine', 'Horizontal Line', 'Mark support/resistance levels', 'line', 'createHorizontalLineTool', Minus),
  entry('verticalLine', 'Vertical Line', 'Mark time events', 'line', 'createVerticalLineTool', SeparatorVertical),
  entry('arrow', 'Arrow', 'Connect points with arrows', 'line', 'createArrowTool', ArrowUpRight),
  entry('rectangle', 'Rectangle', 'Draw rectangles for zones', 'shape', 'createRectangleTool', Square),
  entry('circle', 'Circle', 'Draw circles/ellipses', 'shape', 'createCircleTool', Circle),
  entry('gantt', 'Timeline', 'Visualize time ranges', 'shape', 'createGanttTool', ChartGantt),
  entry('brush', 'Brush', 'Free-hand drawing', 'annotation', 'createBrushTool', Brush),
  entry('text', 'Text', 'Add text annotations', 'annotation', 'createTextTool', Type),
])

export function findDrawingTool(id: string): DrawingToolEntry | undefined {
  return DRAWING_TOOL_CATALOGUE.find((e) => e.id === id)
}
