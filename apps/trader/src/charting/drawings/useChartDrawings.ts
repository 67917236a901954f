import { getCurrentScope, markRaw, onScopeDispose, ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import type { IChartApi, ISeriesApi, MouseEventParams, SeriesType, Time, UTCTimestamp } from 'lightweight-charts'
import { log } from '@/core'
import { DrawingToolsManager, type ManagedTool } from './DrawingToolsManager'
import type { SerializedDrawing } from './DrawingTool'
import * as tools from './factories'
import { pipConfigFromDigits, type PipConfig } from './geometry'
import { fromEditableField } from './keyboard'
import { logicalToTime, timeToLogical, timeToSeconds, type DrawingContext, type DrawingPoint } from './scale'
import type { BrushTool } from './tools/BrushTool'
import { isBlankText, TEXT_PLACEHOLDER, type TextTool } from './tools/TextTool'
import { eventPoint } from './TwoClickPlacement'

/** The part of a candle the drawings use: its time (ms) and close. */
export interface DrawingCandle {
  ts: number
  c: number
}

export interface ActiveToolEntry {
  id: string
  type: string
  name: string
  instance: ManagedTool
  isActive?: boolean
}

/** Default stop and target of a new position, in pips of the chart's price step. */
export const POSITION_STOP_PIPS = 50
export const POSITION_TARGET_PIPS = 100
/** A new position's zone runs this many bars to the right. */
export const POSITION_BARS = 50

const MANAGER_OPTIONS = { enableKeyboardShortcuts: true, selectionColor: '#ff6b00', selectionLineWidth: 3 }
const WATCH_MS = 100

interface Pending {
  cancel(): void
}

interface Typing {
  tool: TextTool
  key: string
  buffer: string
  onKey: (ev: KeyboardEvent) => void
  onClick: (param: MouseEventParams<Time>) => void
}

function pointOf(raw: unknown): DrawingPoint {
  const p = (raw ?? {}) as { time?: unknown; price?: unknown; _internal_time?: unknown; _internal_price?: unknown }
  const time = (p.time ?? p._internal_time ?? null) as DrawingPoint['time']
  const price = Number(p.price ?? p._internal_price ?? 0)
  return { time, price: Number.isFinite(price) ? price : 0 }
}

/** A saved drawing carries its geometry in points, a timeline in its segments. */
function hasGeometry(d: SerializedDrawing): boolean {
  if (d.points.length > 0) return true
  const segments = d.extra?.segments
  return d.type === 'gantt' && Array.isArray(segments) && segments.length > 0
}

/**
 * The drawings of one chart: its manager, the tool starters the toolbars call
 * by id, brush mode, typing of a new text, and the selection the chart reports.
 */
export function useChartDrawings(
  chart: MaybeRefOrGetter<IChartApi | null | undefined>,
  series: MaybeRefOrGetter<ISeriesApi<SeriesType> | null | undefined>,
  candles: MaybeRefOrGetter<readonly DrawingCandle[] | null | undefined>,
) {
  const activeTools = shallowRef<ActiveToolEntry[]>([])
  const currentTool = ref<string | null>(null)
  const selectedToolId = ref<string | null>(null)
  /** Counts changes of the drawings (added, removed, moved). */
  const revision = ref(0)
  let manager: DrawingToolsManager | null = null
  let managerChart: IChartApi | null = null
  let watchTimer: ReturnType<typeof setInterval> | null = null
  let brush: { tool: BrushTool; key: string } | null = null
  let typing: Typing | null = null
  let pending: Pending | null = null

  function context(): DrawingContext | null {
    const c = toValue(chart)
    const s = toValue(series)
    return c && s ? { chart: c, series: s } : null
  }

  function startSelectionWatch(): void {
    stopSelectionMonitoring()
    watchTimer = setInterval(() => {
      const m = manager
      if (!m) return
      const sel = m.getSelectedToolId()
      if (sel !== selectedToolId.value) selectedToolId.value = sel
      const kept = activeTools.value.filter((e) => m.getTool(e.id) !== undefined)
      if (kept.length !== activeTools.value.length) activeTools.value = kept
    }, WATCH_MS)
  }

  function stopSelectionMonitoring(): void {
    if (watchTimer !== null) clearInterval(watchTimer)
    watchTimer = null
  }

  function initLineManager(): void {
    const ctx = context()
    if (!ctx) return
    if (manager && managerChart === ctx.chart) return
    try {
      // A chart made anew gets a manager of its own.
      if (manager) dropManager()
      manager = new DrawingToolsManager(ctx.chart, ctx.series, MANAGER_OPTIONS)
      manager.onChange = () => revision.value++
      managerChart = ctx.chart
      startSelectionWatch()
    } catch (error) {
      log.error('Error initializing drawing manager:', error)
    }
  }

  function dropManager(): void {
    cancelPending()
    endTyping()
    manager?.destroy()
    manager = null
    managerChart = null
    brush = null
    activeTools.value = []
    selectedToolId.value = null
  }

  function addEntry(tool: ManagedTool, type: string, name: string): string {
    const m = manager as DrawingToolsManager
    const key = m.addTool(tool, tool.id)
    activeTools.value = [...activeTools.value, { id: key, type, name, instance: markRaw(tool), isActive: true }]
    return key
  }

  function dropEntry(id: string): void {
    if (activeTools.value.some((e) => e.id === id)) activeTools.value = activeTools.value.filter((e) => e.id !== id)
  }

  /** The pip of the chart's price step (the symbol's digits once known). */
  function chartPip(ctx: DrawingContext): PipConfig {
    const format = ctx.series.options().priceFormat as { precision?: number } | undefined
    return pipConfigFromDigits(format?.precision ?? 2)
  }

  function lastCandle(): DrawingCandle | null {
    const list = toValue(candles)
    return list && list.length > 0 ? list[list.length - 1] : null
  }

  /** A click listener that acts once, when `accept` takes the click. */
  function nextClick(ctx: DrawingContext, accept: (param: MouseEventParams<Time>) => boolean, onCancel?: () => void): Pending {
    const handler = (param: MouseEventParams<Time>) => {
      if (accept(param)) {
        ctx.chart.unsubscribeClick(handler)
        if (pending === p) pending = null
      }
    }
    const p: Pending = {
      cancel: () => {
        ctx.chart.unsubscribeClick(handler)
        onCancel?.()
      },
    }
    ctx.chart.subscribeClick(handler)
    return p
  }

  /** A tool still collecting points is given up when another tool starts. */
  function placing(tool: ManagedTool & { isComplete?: () => boolean }, key: string): Pending {
    return {
      cancel: () => {
        if (tool.isComplete && !tool.isComplete()) removeTool(key)
      },
    }
  }

  function cancelPending(): void {
    const p = pending
    pending = null
    p?.cancel()
  }

  type Starter = (ctx: DrawingContext) => void

  const interactive = <T extends ManagedTool & { isComplete(): boolean }>(type: string, name: string, make: (ctx: DrawingContext) => T): Starter => (ctx) => {
    const tool = make(ctx)
    const key = addEntry(tool, type, name)
    pending = placing(tool, key)
  }

  function guarded(failure: string, start: Starter, onError?: () => void): Starter {
    return (ctx) => {
      try {
        start(ctx)
      } catch (error) {
        log.error(failure, error)
        onError?.()
      }
    }
  }

  const starters: Record<string, Starter> = {
    position: guarded(
      'Error activating position tool:',
      (ctx) => {
        const body = ctx.chart.chartElement().ownerDocument.body
        body.style.cursor = 'crosshair'
        pending = nextClick(
          ctx,
          (param) => {
            if (param.time === undefined || !param.point) return false
            try {
              const price = ctx.series.coordinateToPrice(param.point.y)
              if (price === null) return false
              const pip = chartPip(ctx)
              const entry = Number(price.toFixed(pip.decimals))
              const logical = timeToLogical(ctx, param.time)
              const end = logical === null ? null : logicalToTime(ctx, logical + POSITION_BARS)
              const tool = tools.createPositionTool(ctx, {
                entryPrice: entry,
                entryTime: param.time,
                endTime: end ?? (((timeToSeconds(param.time) ?? 0) + POSITION_BARS * 60) as UTCTimestamp),
                stopLoss: Number((entry - POSITION_STOP_PIPS * pip.pipValue).toFixed(pip.decimals)),
                takeProfit: Number((entry + POSITION_TARGET_PIPS * pip.pipValue).toFixed(pip.decimals)),
                quantity: 1,
                pipConfig: pip,
              })
              addEntry(tool, 'position', 'Position')
            } catch (error) {
              log.error('Error activating position tool:', error)
            }
            body.style.cursor = 'default'
            return true
          },
          () => {
            body.style.cursor = 'default'
          },
        )
      },
      () => {
        const c = toValue(chart)
        if (c) c.chartElement().ownerDocument.body.style.cursor = 'default'
      },
    ),
    ruler: guarded(
      'Error creating ruler tool:',
      interactive('ruler', 'Ruler', (ctx) => tools.createRulerTool(ctx, { symbol: 'SYMBOL', lineColor: '#2962FF', pipConfig: chartPip(ctx), interactive: true })),
    ),
    fibRetracement: guarded(
      'Error creating Fibonacci Retracement:',
      interactive('fibRetracement', 'Fib Retracement', (ctx) => tools.createFibonacciTool(ctx, { showLabels: true, interactive: true })),
    ),
    fibExtension: (ctx) => {
      let clicks = 0
      let tool: ReturnType<typeof tools.createFibonacciExtensionTool> | null = null
      const fail = (error: unknown) => {
        log.error('Error creating Fibonacci Extension:', error)
        clicks = 0
      }
      try {
        const made = tools.createFibonacciExtensionTool(ctx, { showLabels: true, extendLines: true })
        tool = made
        pending = nextClick(
          ctx,
          (param) => {
            const p = eventPoint(ctx.series, param)
            if (!p || p.time === null) return false
            try {
              clicks += 1
              if (clicks === 1) made.setPoint1(p.time, p.price)
              else if (clicks === 2) made.setPoint2(p.time, p.price)
              else {
                made.setPoint3(p.time, p.price)
                addEntry(made, 'fibExtension', 'Fib Extension')
                return true
              }
            } catch (error) {
              fail(error)
            }
            return false
          },
          () => {
            // Not finished: the unregistered tool goes too.
            if (!made.isComplete()) made.remove()
          },
        )
      } catch (error) {
        tool?.remove()
        fail(error)
      }
    },
    fibFan: guarded(
      'Error creating Fibonacci Fan:',
      interactive('fibFan', 'Fib Fan', (ctx) => tools.createFibonacciFanTool(ctx, { showLabels: true, extendLines: true, interactive: true })),
    ),
    trendLine: guarded(
      'Error creating Trend Line:',
      interactive('trendLine', 'Trend Line', (ctx) =>
        tools.createTrendLineTool(ctx, { lineColor: '#3B82F6', lineStyle: 'solid', lineWidth: 2, extendRight: false, extendLeft: false, interactive: true }),
      ),
    ),
    horizontalLine: guarded('Error creating Horizontal Line:', (ctx) => {
      const tool = tools.createHorizontalLineTool(ctx, {
        price: lastCandle()?.c ?? 100,
        lineColor: '#8B5CF6',
        lineStyle: 'solid',
        lineWidth: 2,
        showLabel: true,
        labelText: 'Support/Resistance',
      })
      addEntry(tool, 'horizontalLine', 'Horizontal Line')
    }),
    verticalLine: guarded('Error creating Vertical Line:', (ctx) => {
      pending = nextClick(ctx, (param) => {
        if (param.time === undefined) return false
        try {
          const tool = tools.createVerticalLineTool(ctx, { time: param.time, lineColor: '#F59E0B', lineStyle: 'dashed', lineWidth: 1, showLabel: true, labelText: 'Event' })
          addEntry(tool, 'verticalLine', 'Vertical Line')
        } catch (error) {
          log.error('Error creating Vertical Line:', error)
        }
        return true
      })
    }),
    arrow: guarded('Error creating Arrow:', (ctx) => {
      const tool = tools.createArrowTool(ctx, { lineColor: '#10B981', lineWidth: 2, showArrowHead: true, showCircles: true, circleRadius: 4, interactive: true })
      const key = addEntry(tool, 'arrow', 'Arrow')
      pending = {
        cancel: () => {
          if (!tool.isDrawing()) return
          if (tool.getPoints().length < 2) removeTool(key)
          else tool.finishDrawing()
        },
      }
    }),
    rectangle: guarded(
      'Error creating Rectangle:',
      interactive('rectangle', 'Rectangle', (ctx) =>
        tools.createRectangleTool(ctx, {
          fillColor: '#2962FF',
          fillOpacity: 0.2,
          borderColor: '#2962FF',
          borderWidth: 2,
          borderStyle: 'solid',
          showLabel: true,
          labelText: 'Zone',
          labelPosition: 'top-left',
          interactive: true,
        }),
      ),
    ),
    circle: guarded(
      'Error creating Circle:',
      interactive('circle', 'Circle', (ctx) =>
        tools.createCircleTool(ctx, { fillColor: '#8B5CF6', fillOpacity: 0.1, borderColor: '#8B5CF6', borderWidth: 2, borderStyle: 'solid', interactive: true }),
      ),
    ),
    gantt: guarded('Error creating Timeline:', (ctx) => {
      const last = lastCandle()
      const start = last ? last.ts / 1000 : Math.floor(Date.now() / 1000)
      const tool = tools.createGanttTool(ctx, {
        segments: [{ startTime: start as UTCTimestamp, endTime: (start + 3600) as UTCTimestamp, level: 0, label: 'Timeline', color: '#F59E0B', category: 'planning' }],
        rowHeight: 40,
        rowSpacing: 5,
        fillOpacity: 0.7,
        showLabels: true,
      })
      addEntry(tool, 'gantt', 'Timeline')
    }),
    brush: guarded('Error creating Brush:', (ctx) => {
      if (brush && brush.tool.isDrawingModeActive()) return
      const m = manager as DrawingToolsManager
      const tool = tools.createBrushTool(ctx, { color: '#FF6B00', lineWidth: 2, smoothing: true, register: (stroke) => m.addTool(stroke, stroke.id) })
      brush = { tool, key: addEntry(tool, 'brush', 'Brush') }
    }),
    text: guarded('Error creating Text:', (ctx) => {
      pending = nextClick(ctx, (param) => {
        const p = eventPoint(ctx.series, param)
        if (!p) return false
        try {
          const tool = tools.createTextTool(ctx, {
            text: TEXT_PLACEHOLDER,
            fontSize: 14,
            textColor: '#000000',
            backgroundColor: '#FFEB3B',
            backgroundOpacity: 0.9,
            padding: 8,
            borderWidth: 1,
            textAlign: 'left',
            maxWidth: 200,
            time: p.time,
            price: p.price,
          })
          startTyping(ctx, tool, addEntry(tool, 'text', 'Text'))
        } catch (error) {
          log.error('Error creating Text:', error)
        }
        return true
      })
    }),
  }

  function activateTool(toolId: string): void {
    const start = starters[toolId]
    if (!start) {
      log.warn(`Unknown tool: ${toolId}`)
      return
    }
    currentTool.value = toolId
    const ctx = context()
    if (!ctx) return
    initLineManager()
    if (!manager) return
    cancelPending()
    start(ctx)
  }

  // --- typing a new text ---
  function startTyping(ctx: DrawingContext, tool: TextTool, key: string): void {
    finishTyping()
    const state: Typing = {
      tool,
      key,
      buffer: '',
      onKey: (ev) => {
        // Keys typed into a field (the ticket, a search) stay the field's.
        if (fromEditableField(ev)) return
        if (ev.key === 'Enter') finishTyping()
        else if (ev.key === 'Escape') {
          endTyping()
          manager?.removeTool(key)
        } else if (ev.key === 'Backspace') {
          state.buffer = [...state.buffer].slice(0, -1).join('')
          tool.setText(state.buffer || TEXT_PLACEHOLDER)
        } else if ([...ev.key].length === 1 && !ev.ctrlKey && !ev.metaKey) {
          state.buffer += ev.key
          tool.setText(state.buffer)
        } else return
        ev.preventDefault()
      },
      onClick: (param) => {
        if (param.point && !tool.containsPoint(param.point.x, param.point.y)) finishTyping()
      },
    }
    typing = state
    tool.setEditing(true)
    manager?.setKeyboardSuspended(true)
    ctx.chart.chartElement().ownerDocument.defaultView?.addEventListener('keydown', state.onKey)
    ctx.chart.subscribeClick(state.onClick)
  }

  /** Stops typing without judging the text. */
  function endTyping(): Typing | null {
    const state = typing
    if (!state) return null
    typing = null
    const c = managerChart ?? toValue(chart)
    c?.chartElement().ownerDocument.defaultView?.removeEventListener('keydown', state.onKey)
    c?.unsubscribeClick(state.onClick)
    manager?.setKeyboardSuspended(false)
    if (!state.tool.isRemoved()) state.tool.setEditing(false)
    return state
  }

  function finishTyping(): void {
    const state = endTyping()
    if (!state) return
    if (isBlankText(state.buffer)) {
      manager?.removeTool(state.key)
      dropEntry(state.key)
    }
  }

  // --- the rest of the chart's operations ---
  function removeTool(id: string): void {
    const entry = activeTools.value.find((e) => e.id === id)
    if (entry) {
      try {
        entry.instance.remove()
      } catch (error) {
        log.error(`Error removing tool ${entry.name}:`, error)
      }
    }
    // Also drawings without an entry (brush strokes): a removed id is gone for good.
    manager?.removeTool(id)
    if (brush?.key === id) brush = null
    if (typing?.key === id) endTyping()
    dropEntry(id)
  }

  function clearAllTools(): void {
    cancelPending()
    endTyping()
    manager?.clearAll()
    brush = null
    activeTools.value = []
    currentTool.value = null
  }

  function stopBrush(): void {
    const b = brush
    brush = null
    if (!b) return
    if (b.tool.isDrawingModeActive()) b.tool.stopDrawingMode()
    // The mode itself is no drawing; its strokes stay.
    manager?.removeTool(b.key)
    dropEntry(b.key)
  }

  function deleteSelectedTool(): void {
    try {
      const m = manager
      const id = m?.getSelectedToolId() ?? null
      if (!m || id === null || !m.getTool(id)) return
      m.deselectAll()
      m.removeTool(id)
      if (brush?.key === id) brush = null
      dropEntry(id)
      selectedToolId.value = null
    } catch (error) {
      log.error('Error deleting tool:', error)
    }
  }

  function serializeDrawings(): SerializedDrawing[] {
    if (!manager) return []
    const now = Date.now()
    return manager.serializeAll().map((d, k) => ({ ...d, id: d.id || `drawing_${now}_${k}` }))
  }

  function restoreDrawings(list: readonly SerializedDrawing[] | null | undefined): void {
    const ctx = context()
    if (!ctx) return
    initLineManager()
    const m = manager
    if (!m) return
    const now = Date.now()
    const drawings = (list ?? [])
      .filter((d): d is SerializedDrawing => !!d && typeof d === 'object')
      .map((d, k) => ({ ...d, id: typeof d.id === 'string' && d.id !== '' ? d.id : `drawing_${now}_${k}`, points: (Array.isArray(d.points) ? d.points : []).map(pointOf) }))
      .filter(hasGeometry)
    if (drawings.length === 0) return
    cancelPending()
    endTyping()
    brush = null
    try {
      m.restoreAll(ctx, drawings)
    } catch (error) {
      log.error(error instanceof Error ? error.message : error)
    } finally {
      activeTools.value = [...m.getAllTools()].map(([id, tool]) => ({
        id,
        type: tool.type ?? 'unknown',
        name: tool.type ?? 'Drawing',
        instance: markRaw(tool),
        isActive: true,
      }))
    }
  }

  function getManager(): DrawingToolsManager | null {
    return manager
  }

  if (getCurrentScope()) onScopeDispose(() => {
    stopSelectionMonitoring()
    dropManager()
  })

  return {
    revision,
    activeTools,
    currentTool,
    selectedToolId,
    initLineManager,
    activateTool,
    removeTool,
    clearAllTools,
    stopBrush,
    deleteSelectedTool,
    stopSelectionMonitoring,
    serializeDrawings,
    restoreDrawings,
    getManager,
  }
}

export type ChartDrawings = ReturnType<typeof useChartDrawings>
