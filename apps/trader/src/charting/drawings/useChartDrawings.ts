import { getCurrentScope, markRaw, onScopeDispose, ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import type { IChartApi, ISeriesApi, MouseEventParams, SeriesType, Time } from 'lightweight-charts'
import { log } from '@/core'
import type { BrushMode, DrawingCandle, DrawingToolDefinition, Pending, ToolStart, TypedText } from './definition'
import { DrawingToolsManager, type ManagedTool } from './DrawingToolsManager'
import type { SerializedDrawing } from './DrawingTool'
import { pipConfigFromDigits, type PipConfig } from './geometry'
import { fromEditableField } from './keyboard'
import { drawingToolOf } from './registry'
import type { DrawingContext, DrawingPoint } from './scale'
import { isBlankText, TEXT_PLACEHOLDER } from './tools/TextTool'

export interface ActiveToolEntry {
  id: string
  type: string
  name: string
  instance: ManagedTool
  isActive?: boolean
}

const MANAGER_OPTIONS = { enableKeyboardShortcuts: true, selectionColor: '#ff6b00', selectionLineWidth: 3 }
const WATCH_MS = 100

interface Brush {
  tool: BrushMode
  key: string
}

interface Typing {
  tool: ManagedTool & TypedText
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

/** A saved drawing carries its geometry in points, unless its tool says otherwise. */
function hasGeometry(d: SerializedDrawing): boolean {
  return d.points.length > 0 || drawingToolOf(d.type)?.hasGeometry?.(d) === true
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
  let brush: Brush | null = null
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

  function addEntry(m: DrawingToolsManager, tool: ManagedTool, def: DrawingToolDefinition): string {
    const key = m.addTool(tool, tool.id)
    activeTools.value = [...activeTools.value, { id: key, type: def.id, name: def.name, instance: markRaw(tool), isActive: true }]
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

  function cancelPending(): void {
    const p = pending
    pending = null
    p?.cancel()
  }

  /** What a tool's start may do on this chart. */
  function toolStart(ctx: DrawingContext, m: DrawingToolsManager, def: DrawingToolDefinition): ToolStart {
    return {
      ctx,
      add: (tool) => addEntry(m, tool, def),
      register: (tool) => m.addTool(tool, tool.id),
      remove: removeTool,
      setPending: (p) => {
        pending = p
      },
      nextClick: (accept, onCancel) => {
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
        pending = p
      },
      failed: (error) => log.error(def.failure, error),
      pip: () => chartPip(ctx),
      lastCandle,
      brushActive: () => !!brush && brush.tool.isDrawingModeActive(),
      startBrush: (tool, key) => {
        brush = { tool, key }
      },
      startTyping: (tool, key) => startTyping(ctx, tool, key),
    }
  }

  function activateTool(toolId: string): void {
    const def = drawingToolOf(toolId)
    if (!def) {
      log.warn(`Unknown tool: ${toolId}`)
      return
    }
    currentTool.value = toolId
    const ctx = context()
    if (!ctx) return
    initLineManager()
    const m = manager
    if (!m) return
    cancelPending()
    try {
      def.start(toolStart(ctx, m, def))
    } catch (error) {
      log.error(def.failure, error)
    }
  }

  // --- typing a new text ---
  function startTyping(ctx: DrawingContext, tool: ManagedTool & TypedText, key: string): void {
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
