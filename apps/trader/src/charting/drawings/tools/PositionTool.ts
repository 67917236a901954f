import type { UTCTimestamp } from 'lightweight-charts'
import { Target as icon } from 'lucide-vue-next'
import { DrawingTool, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { isPipConfig, near, pipConfigFromPrice, type PipConfig } from '../geometry'
import { PREVIEW_DASH, SELECTION_COLOR, SYSTEM_FONT, type Painter } from '../painter'
import { asDrawingTime, logicalToTime, shiftTime, timeToLogical, timeToSeconds, type DrawingContext, type DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface PositionOptions {
  entryPrice: number
  entryTime: DrawingTime | null
  endTime: DrawingTime | null
  stopLoss: number | null
  takeProfit: number | null
  quantity: number | null
  pipConfig?: PipConfig
  profitColor: string
  lossColor: string
  entryLineColor: string
  opacity: number
  showTooltips: boolean
}

export const POSITION_DEFAULTS: PositionOptions = {
  entryPrice: 0,
  entryTime: null,
  endTime: null,
  stopLoss: null,
  takeProfit: null,
  quantity: null,
  profitColor: '#26a69a',
  lossColor: '#ef5350',
  entryLineColor: '#ffffff',
  opacity: 0.3,
  showTooltips: true,
}

export interface PositionMetrics {
  stopLossPips: number
  takeProfitPips: number
  stopLossPercent: number
  takeProfitPercent: number
  riskRewardRatio: number
  stopLossAmount?: number
  takeProfitAmount?: number
}

export function positionMetrics(entry: number, stop: number, take: number, pip: number, quantity: number | null): PositionMetrics {
  const risk = Math.abs(entry - stop)
  const reward = Math.abs(take - entry)
  const m: PositionMetrics = {
    stopLossPips: risk / pip,
    takeProfitPips: reward / pip,
    stopLossPercent: entry !== 0 ? ((stop - entry) / entry) * 100 : 0,
    takeProfitPercent: entry !== 0 ? ((take - entry) / entry) * 100 : 0,
    riskRewardRatio: risk === 0 ? 0 : reward / risk,
  }
  if (quantity !== null && Number.isFinite(quantity)) {
    m.stopLossAmount = risk * quantity
    m.takeProfitAmount = reward * quantity
  }
  return m
}

export function targetLabel(take: number, m: PositionMetrics): string {
  return `Objetivo: ${take.toFixed(5)} (${m.takeProfitPips.toFixed(1)} pips) 1:${m.riskRewardRatio.toFixed(2)}`
}

export function stopLabel(stop: number, m: PositionMetrics): string {
  return `P/G Abertura: ${stop.toFixed(5)} (${m.stopLossPips.toFixed(1)} pips)`
}

const finite = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v)

/** A planned trade: entry, stop loss and take profit zones from the entry time to the end time. */
export class PositionTool extends DrawingTool<PositionOptions> {
  private metrics: PositionMetrics | null = null

  constructor(ctx: DrawingContext, options: Partial<PositionOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, positionTool.kind, POSITION_DEFAULTS, options)
    this.computeMetrics()
  }

  pipConfig(): PipConfig {
    return isPipConfig(this.options.pipConfig) ? this.options.pipConfig : pipConfigFromPrice(this.options.entryPrice)
  }

  private computeMetrics(): void {
    const { entryPrice, stopLoss, takeProfit, quantity } = this.options
    this.metrics = finite(stopLoss) && finite(takeProfit) ? positionMetrics(entryPrice, stopLoss, takeProfit, this.pipConfig().pipValue, quantity) : null
  }

  private changed(): void {
    this.computeMetrics()
    this.redraw()
    this.notifyUpdate(this.metrics)
  }

  getMetrics(): PositionMetrics | null {
    return this.metrics && { ...this.metrics }
  }

  getOptions(): PositionOptions {
    return { ...this.options }
  }

  updatePosition(partial: Partial<PositionOptions>): void {
    this.options = { ...this.options, ...partial }
    this.changed()
  }

  setStopLoss(price: number | null): void {
    this.updatePosition({ stopLoss: price })
  }

  setTakeProfit(price: number | null): void {
    this.updatePosition({ takeProfit: price })
  }

  setEntryPrice(price: number): void {
    this.updatePosition({ entryPrice: price })
  }

  /** Screen geometry: entry x and y, end x (the pane's width without an end time), level ys. */
  private geometry(width: number) {
    const o = this.options
    const x = this.x(o.entryTime)
    const y = this.y(o.entryPrice)
    if (x === null || y === null) return null
    const endX = o.endTime === null ? null : this.x(o.endTime)
    return {
      x,
      y,
      endX: endX ?? width,
      hasEnd: endX !== null,
      tpY: finite(o.takeProfit) ? this.y(o.takeProfit) : null,
      slY: finite(o.stopLoss) ? this.y(o.stopLoss) : null,
    }
  }

  private paneWidth(): number {
    return this.ctx.chart.timeScale().width()
  }

  protected paint(p: Painter): void {
    const g = this.geometry(p.width)
    if (!g) return
    const o = this.options
    const left = Math.min(g.x, g.endX)
    const w = Math.abs(g.endX - g.x)
    const zones: Array<[number | null, string, number | null]> = [
      [g.tpY, o.profitColor, o.takeProfit],
      [g.slY, o.lossColor, o.stopLoss],
    ]
    for (const [ly, color] of zones) {
      if (ly === null) continue
      p.rect(left, Math.min(ly, g.y), w, Math.abs(ly - g.y), { color, alpha: o.opacity / 2 })
      p.line(left, ly, left + w, ly, { color, width: 2 })
    }
    const m = this.metrics
    if (o.showTooltips && m && (this.hovered || this.selected)) {
      const spec = { size: 11, family: SYSTEM_FONT, color: '#ffffff', padding: 6, height: 20 }
      if (g.tpY !== null && finite(o.takeProfit)) p.label(targetLabel(o.takeProfit, m), g.x + 8, g.tpY, { ...spec, background: o.profitColor })
      if (g.slY !== null && finite(o.stopLoss)) p.label(stopLabel(o.stopLoss, m), g.x + 8, g.slY, { ...spec, background: o.lossColor })
    }
    const entryColor = this.selected ? SELECTION_COLOR : o.entryLineColor
    p.line(left, g.y, left + w, g.y, { color: entryColor, width: 2, dash: PREVIEW_DASH })
    p.line(g.x, 0, g.x, p.height, { color: entryColor, width: 1, dash: PREVIEW_DASH })
    if (!this.selected) {
      p.circle(g.x, g.y, 4, { color: entryColor })
      return
    }
    const endHandleX = g.hasEnd ? g.endX : p.width - 10
    p.handle(g.x, g.y, SELECTION_COLOR)
    p.square(endHandleX, g.y, SELECTION_COLOR)
    for (const [ly, color] of zones) {
      if (ly === null) continue
      p.handle(g.x, ly, this.selected ? SELECTION_COLOR : color)
      p.square(endHandleX, ly, this.selected ? SELECTION_COLOR : color)
    }
  }

  private inZone(x: number, y: number, g: NonNullable<ReturnType<PositionTool['geometry']>>): boolean {
    if (g.tpY === null || g.slY === null) return false
    const top = Math.min(g.tpY, g.slY)
    const bottom = Math.max(g.tpY, g.slY)
    return x >= Math.min(g.x, g.endX) && x <= Math.max(g.x, g.endX) && y >= top && y <= bottom
  }

  hitTest(x: number, y: number): boolean {
    const g = this.geometry(this.paneWidth())
    if (!g || g.tpY === null || g.slY === null) return false
    if (this.inZone(x, y, g)) return true
    return Math.abs(x - g.x) <= 8 && y >= Math.min(g.tpY, g.slY) && y <= Math.max(g.tpY, g.slY)
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    const width = this.paneWidth()
    const g = this.geometry(width)
    if (!g) return null
    const endHandleX = g.hasEnd ? g.endX : width - 10
    const candidates: Array<[string, number, number | null]> = [
      ['tp', g.x, g.tpY],
      ['sl', g.x, g.slY],
      ['tp-right', endHandleX, g.tpY],
      ['sl-right', endHandleX, g.slY],
    ]
    for (const [name, hx, hy] of candidates) if (hy !== null && near({ x: hx, y: hy }, x, y, 10)) return name
    if (x >= Math.min(g.x, g.endX) && x <= Math.max(g.x, g.endX) && Math.abs(y - g.y) <= 8) return 'entry'
    return this.inZone(x, y, g) ? 'move' : null
  }

  updateDrag(time: DrawingTime, price: number): void {
    const o = this.options
    switch (this.dragHandle) {
      case 'entry':
        return this.updatePosition({ entryPrice: price })
      case 'move': {
        const dp = price - o.entryPrice
        const t0 = timeToSeconds(o.entryTime)
        const t1 = timeToSeconds(time)
        const dt = t0 === null || t1 === null ? 0 : t1 - t0
        return this.updatePosition({
          entryPrice: price,
          entryTime: time,
          takeProfit: finite(o.takeProfit) ? o.takeProfit + dp : o.takeProfit,
          stopLoss: finite(o.stopLoss) ? o.stopLoss + dp : o.stopLoss,
          endTime: o.endTime === null ? null : shiftTime(o.endTime, dt),
        })
      }
      case 'tp':
        return this.updatePosition({ takeProfit: price, entryTime: time })
      case 'sl':
        return this.updatePosition({ stopLoss: price, entryTime: time })
      case 'tp-right':
        return this.updatePosition({ takeProfit: price, endTime: time })
      case 'sl-right':
        return this.updatePosition({ stopLoss: price, endTime: time })
    }
  }

  serialize(): SerializedDrawing {
    const o = this.options
    return {
      id: this.id,
      type: positionTool.id,
      points: [{ price: Number.isFinite(o.entryPrice) ? o.entryPrice : 0, time: o.entryTime ?? null }],
      style: { profitColor: o.profitColor, lossColor: o.lossColor, entryLineColor: o.entryLineColor, opacity: o.opacity, showTooltips: o.showTooltips },
      extra: { endTime: o.endTime, stopLoss: o.stopLoss, takeProfit: o.takeProfit, quantity: o.quantity, pipConfig: this.pipConfig() },
    }
  }
}

export const createPositionTool = (ctx: DrawingContext, options: ToolOptions<typeof PositionTool> = {}) => new PositionTool(ctx, options).attach()

/** Default stop and target of a new position, in pips of the chart's price step. */
export const POSITION_STOP_PIPS = 50
export const POSITION_TARGET_PIPS = 100
/** A new position's zone runs this many bars to the right. */
export const POSITION_BARS = 50

export const positionTool = defineDrawingTool({
  id: 'position',
  kind: 'position-tool',
  name: 'Position',
  description: 'Mark trading positions with SL/TP',
  category: 'trading',
  apiFunction: 'createPositionTool',
  icon,
  failure: 'Error activating position tool:',
  create: createPositionTool,
  restore: (ctx, saved) => {
    const p = saved.point(0)
    return createPositionTool(ctx, {
      ...saved.common,
      entryPrice: p.price,
      entryTime: p.time,
      endTime: asDrawingTime(saved.extra.endTime),
      stopLoss: saved.number('stopLoss'),
      takeProfit: saved.number('takeProfit'),
      quantity: saved.number('quantity'),
      pipConfig: saved.pipConfig,
    })
  },
  // The next click with a time and a price places the entry; the cursor says so meanwhile.
  start: (s) => {
    const { ctx } = s
    const body = ctx.chart.chartElement().ownerDocument.body
    body.style.cursor = 'crosshair'
    try {
      s.nextClick(
        (param) => {
          if (param.time === undefined || !param.point) return false
          try {
            const price = ctx.series.coordinateToPrice(param.point.y)
            if (price === null) return false
            const pip = s.pip()
            const entry = Number(price.toFixed(pip.decimals))
            const logical = timeToLogical(ctx, param.time)
            const end = logical === null ? null : logicalToTime(ctx, logical + POSITION_BARS)
            s.add(
              createPositionTool(ctx, {
                entryPrice: entry,
                entryTime: param.time,
                endTime: end ?? (((timeToSeconds(param.time) ?? 0) + POSITION_BARS * 60) as UTCTimestamp),
                stopLoss: Number((entry - POSITION_STOP_PIPS * pip.pipValue).toFixed(pip.decimals)),
                takeProfit: Number((entry + POSITION_TARGET_PIPS * pip.pipValue).toFixed(pip.decimals)),
                quantity: 1,
                pipConfig: pip,
              }),
            )
          } catch (error) {
            s.failed(error)
          }
          body.style.cursor = 'default'
          return true
        },
        () => {
          body.style.cursor = 'default'
        },
      )
    } catch (error) {
      body.style.cursor = 'default'
      throw error
    }
  },
})
