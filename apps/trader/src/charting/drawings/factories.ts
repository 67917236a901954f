import type { DrawingContext } from './scale'
import { ArrowTool } from './tools/ArrowTool'
import { BrushTool } from './tools/BrushTool'
import { CircleTool } from './tools/CircleTool'
import { FibonacciExtensionTool } from './tools/FibonacciExtensionTool'
import { FibonacciFanTool } from './tools/FibonacciFanTool'
import { FibonacciTool } from './tools/FibonacciTool'
import { GanttTool } from './tools/GanttTool'
import { HorizontalLineTool } from './tools/HorizontalLineTool'
import { PositionTool } from './tools/PositionTool'
import { RectangleTool } from './tools/RectangleTool'
import { RulerTool } from './tools/RulerTool'
import { TextTool } from './tools/TextTool'
import { TrendLineTool } from './tools/TrendLineTool'
import { VerticalLineTool } from './tools/VerticalLineTool'

/** The options argument of a tool's constructor. */
type Options<T extends abstract new (...args: any) => unknown> = NonNullable<ConstructorParameters<T>[1]>

// Each factory builds the tool and puts it on the chart's candlestick series.
export const createTrendLineTool = (ctx: DrawingContext, options: Options<typeof TrendLineTool> = {}) => new TrendLineTool(ctx, options).attach()
export const createHorizontalLineTool = (ctx: DrawingContext, options: Options<typeof HorizontalLineTool> = {}) => new HorizontalLineTool(ctx, options).attach()
export const createVerticalLineTool = (ctx: DrawingContext, options: Options<typeof VerticalLineTool> = {}) => new VerticalLineTool(ctx, options).attach()
export const createFibonacciTool = (ctx: DrawingContext, options: Options<typeof FibonacciTool> = {}) => new FibonacciTool(ctx, options).attach()
export const createFibonacciExtensionTool = (ctx: DrawingContext, options: Options<typeof FibonacciExtensionTool> = {}) => new FibonacciExtensionTool(ctx, options).attach()
export const createFibonacciFanTool = (ctx: DrawingContext, options: Options<typeof FibonacciFanTool> = {}) => new FibonacciFanTool(ctx, options).attach()
export const createRectangleTool = (ctx: DrawingContext, options: Options<typeof RectangleTool> = {}) => new RectangleTool(ctx, options).attach()
export const createCircleTool = (ctx: DrawingContext, options: Options<typeof CircleTool> = {}) => new CircleTool(ctx, options).attach()
export const createArrowTool = (ctx: DrawingContext, options: Options<typeof ArrowTool> = {}) => new ArrowTool(ctx, options).attach()
export const createBrushTool = (ctx: DrawingContext, options: Options<typeof BrushTool> = {}) => new BrushTool(ctx, options).attach()
export const createTextTool = (ctx: DrawingContext, options: Options<typeof TextTool> = {}) => new TextTool(ctx, options).attach()
export const createRulerTool = (ctx: DrawingContext, options: Options<typeof RulerTool> = {}) => new RulerTool(ctx, options).attach()
export const createPositionTool = (ctx: DrawingContext, options: Options<typeof PositionTool> = {}) => new PositionTool(ctx, options).attach()
export const createGanttTool = (ctx: DrawingContext, options: Options<typeof GanttTool> = {}) => new GanttTool(ctx, options).attach()
