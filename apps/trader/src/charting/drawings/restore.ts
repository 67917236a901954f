import type { DrawingTool, SerializedDrawing } from './DrawingTool'
import * as tools from './factories'
import { isPipConfig } from './geometry'
import { asDrawingTime, type DrawingContext, type DrawingPoint } from './scale'
import { readLevels } from './tools/fibonacciLevels'
import { readSegments } from './tools/GanttTool'

function point(data: SerializedDrawing, k: number): DrawingPoint {
  const p = (data.points ?? [])[k] as Partial<DrawingPoint> | undefined
  const price = Number(p?.price)
  return { time: asDrawingTime(p?.time), price: Number.isFinite(price) ? price : 0 }
}

// Saved styles are outside data: they never reach callbacks, ids or placement.
const NOT_STYLE = new Set(['id', 'interactive', 'onUpdate', 'onRemove', 'onComplete', 'onTextChange', 'register', 'drawingMode'])

function styleOf(data: SerializedDrawing): Record<string, never> {
  const out: Record<string, unknown> = {}
  const style = data.style && typeof data.style === 'object' ? data.style : {}
  for (const [k, v] of Object.entries(style)) if (!NOT_STYLE.has(k) && typeof v !== 'function') out[k] = v
  return out as Record<string, never>
}

const isColorMap = (v: unknown): v is Record<string, string> =>
  !!v && typeof v === 'object' && !Array.isArray(v) && Object.values(v).every((c) => typeof c === 'string')

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)

/**
 * Builds the complete drawing that a saved entry describes, keeping its id.
 * Throws "Unknown drawing tool type: <type>" for a type without a tool.
 */
export function restoreToolFromData(ctx: DrawingContext, data: SerializedDrawing): DrawingTool {
  const style = styleOf(data)
  const extra = (data.extra ?? {}) as Record<string, unknown>
  const id = typeof data.id === 'string' && data.id !== '' ? data.id : undefined
  const common = { ...style, id }
  const points = () => (data.points ?? []).map((_, k) => point(data, k))
  const pipConfig = isPipConfig(extra.pipConfig) ? extra.pipConfig : undefined
  switch (data.type) {
    case 'trendLine':
      return tools.createTrendLineTool(ctx, { ...common, point1: point(data, 0), point2: point(data, 1) })
    case 'horizontalLine':
      return tools.createHorizontalLineTool(ctx, { ...common, price: point(data, 0).price })
    case 'verticalLine':
      return tools.createVerticalLineTool(ctx, { ...common, time: point(data, 0).time })
    case 'fibRetracement':
      return tools.createFibonacciTool(ctx, {
        ...common,
        point1: point(data, 0),
        point2: point(data, 1),
        useExtended: extra.useExtended === true,
        levelColors: isColorMap(style.levelColors) ? style.levelColors : undefined,
      })
    case 'fibExtension': {
      const [a, b, c] = [0, 1, 2].map((k) => point(data, k))
      return tools.createFibonacciExtensionTool(ctx, {
        ...common,
        point1: a.time !== null ? a : null,
        point2: b.time !== null ? b : null,
        point3: c.time !== null ? c : null,
        levels: readLevels(extra.levels),
      })
    }
    case 'fibFan':
      return tools.createFibonacciFanTool(ctx, { ...common, point1: point(data, 0), point2: point(data, 1), levels: readLevels(extra.levels) })
    case 'rectangle':
      return tools.createRectangleTool(ctx, { ...common, point1: point(data, 0), point2: point(data, 1) })
    case 'circle':
      return tools.createCircleTool(ctx, {
        ...common,
        center: point(data, 0),
        radiusTime: num(extra.radiusTime) ?? 0,
        radiusPrice: num(extra.radiusPrice) ?? 0,
      })
    case 'arrow':
      return tools.createArrowTool(ctx, { ...common, points: points() })
    case 'brush':
      return tools.createBrushTool(ctx, { ...common, points: points(), drawingMode: false })
    case 'text': {
      const p = point(data, 0)
      return tools.createTextTool(ctx, { ...common, time: p.time, price: p.price, text: typeof extra.text === 'string' ? extra.text : undefined })
    }
    case 'ruler':
      return tools.createRulerTool(ctx, {
        ...common,
        point1: point(data, 0),
        point2: point(data, 1),
        symbol: typeof extra.symbol === 'string' ? extra.symbol : undefined,
        pipConfig,
      })
    case 'position': {
      const p = point(data, 0)
      return tools.createPositionTool(ctx, {
        ...common,
        entryPrice: p.price,
        entryTime: p.time,
        endTime: asDrawingTime(extra.endTime),
        stopLoss: num(extra.stopLoss),
        takeProfit: num(extra.takeProfit),
        quantity: num(extra.quantity),
        pipConfig,
      })
    }
    case 'gantt':
      return tools.createGanttTool(ctx, { ...common, segments: readSegments(extra.segments) })
    default:
      throw new Error(`Unknown drawing tool type: ${data.type}`)
  }
}
