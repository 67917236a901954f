import type { IChartApi, ISeriesApi, MouseEventParams, SeriesType, Time } from 'lightweight-charts'
import { log } from '@/core'
import type { DragHandle, DrawingTool, SerializedDrawing } from './DrawingTool'
import { fromEditableField, isChartFocused, trackChartFocus } from './keyboard'
import { pointerInPane, type DrawingContext, type DrawingTime } from './scale'
import { restoreToolFromData } from './restore'

export interface DrawingToolsManagerOptions {
  enableKeyboardShortcuts: boolean
  selectionColor: string
  selectionLineWidth: number
}

export const DEFAULT_MANAGER_OPTIONS: Readonly<DrawingToolsManagerOptions> = Object.freeze({
  enableKeyboardShortcuts: true,
  selectionColor: '#2962ff',
  selectionLineWidth: 3,
})

/** What the manager needs of a tool; drag and hover are optional. */
export type ManagedTool = Pick<
  DrawingTool,
  'id' | 'type' | 'serialize' | 'remove' | 'hitTest' | 'hitTestEndpoint' | 'startDrag' | 'stopDrag' | 'setSelected' | 'isSelected' | 'isVisible'
> & {
  updateDrag?: (time: DrawingTime, price: number) => void
  setHovered?: (hovered: boolean) => void
  onRemoved?: (listener: () => void) => () => void
}

/**
 * The drawings of one chart: registry, selection, hover, dragging of handles
 * and the keyboard (Delete and Escape act on the chart that has the focus).
 */
export class DrawingToolsManager {
  readonly options: DrawingToolsManagerOptions
  private readonly tools = new Map<string, ManagedTool>()
  private readonly releases = new Map<string, () => void>()
  private selectedId: string | null = null
  private hoveredId: string | null = null
  private dragging = false
  private draggedId: string | null = null
  private counter = 0
  private keyboardSuspended = false
  private scrollBeforeDrag: { handleScroll: unknown; handleScale: unknown } | null = null
  private destroyed = false
  /** Called when a drawing is added, removed or dragged to a new place. */
  onChange: (() => void) | null = null
  private readonly element: HTMLElement
  private readonly releaseFocus: () => void

  constructor(
    private readonly chart: IChartApi,
    private readonly series: ISeriesApi<SeriesType>,
    options: Partial<DrawingToolsManagerOptions> = {},
  ) {
    this.options = { ...DEFAULT_MANAGER_OPTIONS, ...options }
    this.element = chart.chartElement()
    chart.subscribeClick(this.onClick)
    chart.subscribeCrosshairMove(this.onMove)
    this.element.addEventListener('mousedown', this.onMouseDown, true)
    const win = this.element.ownerDocument?.defaultView
    win?.addEventListener('mouseup', this.onMouseUp)
    win?.addEventListener('keydown', this.onKeyDown)
    this.releaseFocus = trackChartFocus(this.element)
  }

  get context(): DrawingContext {
    return { chart: this.chart, series: this.series }
  }

  // --- registry ---
  addTool(tool: ManagedTool, id?: string): string {
    let key = id ?? `tool_${this.counter++}`
    // Two drawings never share an id: a clash gets a fresh one.
    while (this.tools.has(key) && this.tools.get(key) !== tool) key = `${key}_${this.counter++}`
    this.tools.set(key, tool)
    // A tool that removes itself (an emptied text) leaves the registry too.
    const release = tool.onRemoved?.(() => this.forget(key))
    if (release) this.releases.set(key, release)
    log.info(`➕ Tool added: ${key}`)
    this.onChange?.()
    return key
  }

  removeTool(id: string): boolean {
    const tool = this.tools.get(id)
    if (!tool) return false
    this.forget(id)
    tool.remove()
    log.info(`🗑️ Tool removed: ${id}`)
    return true
  }

  private forget(id: string): void {
    const tool = this.tools.get(id)
    if (!tool) return
    this.tools.delete(id)
    this.releases.get(id)?.()
    this.releases.delete(id)
    if (this.selectedId === id) this.selectedId = null
    if (this.hoveredId === id) this.hoveredId = null
    if (this.draggedId === id) this.endDrag()
    this.onChange?.()
  }

  selectTool(id: string): boolean {
    const tool = this.tools.get(id)
    if (!tool) return false
    if (this.selectedId !== null && this.selectedId !== id) this.tools.get(this.selectedId)?.setSelected(false)
    this.selectedId = id
    tool.setSelected(true)
    return true
  }

  deselectAll(): void {
    if (this.selectedId !== null) this.tools.get(this.selectedId)?.setSelected(false)
    this.selectedId = null
  }

  deleteSelected(): boolean {
    return this.selectedId !== null && this.removeTool(this.selectedId)
  }

  getSelectedToolId(): string | null {
    return this.selectedId
  }

  getTool(id: string): ManagedTool | undefined {
    return this.tools.get(id)
  }

  getAllTools(): Map<string, ManagedTool> {
    return new Map(this.tools)
  }

  getToolCount(): number {
    return this.tools.size
  }

  isToolSelected(id: string): boolean {
    return this.selectedId === id
  }

  clearAll(): void {
    for (const id of [...this.tools.keys()]) {
      const tool = this.tools.get(id)
      this.forget(id)
      tool?.remove()
    }
    this.selectedId = null
    this.hoveredId = null
    log.info('🧹 All tools cleared')
  }

  serializeAll(): SerializedDrawing[] {
    return [...this.tools.values()].map((t) => t.serialize())
  }

  /** Builds the drawing that `data` describes and registers it under the drawing's own id. */
  restoreTool(context: DrawingContext, data: SerializedDrawing): DrawingTool {
    const tool = restoreToolFromData(context, data)
    this.addTool(tool, tool.id)
    return tool
  }

  restoreAll(context: DrawingContext, list: readonly SerializedDrawing[], clearFirst = true): void {
    if (clearFirst) this.clearAll()
    for (const data of list) this.restoreTool(context, data)
  }

  /** While a text is typed on this chart, its keys are the text's, not the drawings'. */
  setKeyboardSuspended(suspended: boolean): void {
    this.keyboardSuspended = suspended
  }

  isDragging(): boolean {
    return this.dragging
  }

  destroy(): void {
    if (this.destroyed) return
    this.clearAll()
    this.destroyed = true
    this.endDrag()
    this.chart.unsubscribeClick(this.onClick)
    this.chart.unsubscribeCrosshairMove(this.onMove)
    this.element.removeEventListener('mousedown', this.onMouseDown, true)
    const win = this.element.ownerDocument?.defaultView
    win?.removeEventListener('mouseup', this.onMouseUp)
    win?.removeEventListener('keydown', this.onKeyDown)
    this.releaseFocus()
  }

  // --- pointer ---
  private visibleTools(): Array<[string, ManagedTool]> {
    return [...this.tools.entries()].filter(([, t]) => t.isVisible())
  }

  private hitAt(x: number, y: number): string | null {
    for (const [id, tool] of this.visibleTools()) if (tool.hitTest(x, y)) return id
    return null
  }

  // '' is the chart's own resting state: it clears the cursor on every update,
  // and a crosshair move follows each tick under a resting pointer. Writing
  // 'default' there would flip the style (and the window's cursor) twice a tick.
  private setCursor(cursor: string): void {
    if (this.element.style.cursor !== cursor) this.element.style.cursor = cursor
  }

  private readonly onClick = (param: MouseEventParams<Time>): void => {
    if (!param.point || this.dragging) return
    const id = this.hitAt(param.point.x, param.point.y)
    if (id === null) this.deselectAll()
    else this.selectTool(id)
  }

  private readonly onMove = (param: MouseEventParams<Time>): void => {
    if (!param.point || param.time === undefined) return
    const { x, y } = param.point
    if (this.dragging) {
      // The chart resets the cursor on every move.
      this.setCursor('grabbing')
      const tool = this.draggedId === null ? undefined : this.tools.get(this.draggedId)
      const price = this.series.coordinateToPrice(y)
      if (tool?.updateDrag && price !== null) tool.updateDrag(param.time, price)
      return
    }
    const selected = this.selectedId === null ? undefined : this.tools.get(this.selectedId)
    if (selected && selected.hitTestEndpoint(x, y) !== null) {
      this.setCursor('grab')
      return
    }
    const id = this.hitAt(x, y)
    if (this.hoveredId !== null && this.hoveredId !== id) this.tools.get(this.hoveredId)?.setHovered?.(false)
    this.hoveredId = id
    if (id !== null) {
      this.tools.get(id)?.setHovered?.(true)
      this.setCursor('pointer')
    } else {
      this.setCursor('')
    }
  }

  private readonly onMouseDown = (ev: MouseEvent): void => {
    if (ev.button !== 0 || this.selectedId === null) return
    const tool = this.tools.get(this.selectedId)
    if (!tool) return
    const { x, y } = pointerInPane(this.context, ev)
    const handle: DragHandle | null = tool.hitTestEndpoint(x, y)
    if (handle === null) return
    this.dragging = true
    this.draggedId = this.selectedId
    tool.startDrag(handle)
    this.setCursor('grabbing')
    ev.stopPropagation()
    ev.preventDefault()
    const { handleScroll, handleScale } = this.chart.options()
    this.scrollBeforeDrag = { handleScroll, handleScale }
    this.chart.applyOptions({ handleScroll: false, handleScale: false })
  }

  private readonly onMouseUp = (): void => {
    if (!this.dragging) return
    const tool = this.draggedId === null ? undefined : this.tools.get(this.draggedId)
    tool?.stopDrag()
    this.endDrag()
    this.onChange?.()
  }

  private endDrag(): void {
    if (!this.dragging) return
    this.dragging = false
    this.draggedId = null
    this.setCursor('')
    const before = this.scrollBeforeDrag ?? { handleScroll: true, handleScale: true }
    this.scrollBeforeDrag = null
    this.chart.applyOptions(before as Parameters<IChartApi['applyOptions']>[0])
  }

  // --- keyboard ---
  private readonly onKeyDown = (ev: KeyboardEvent): void => {
    if (!this.options.enableKeyboardShortcuts || this.keyboardSuspended) return
    // Keys typed into a field (the ticket, a search) are the field's.
    if (fromEditableField(ev) || !isChartFocused(this.element)) return
    if (ev.key === 'Delete' || ev.key === 'Backspace') {
      if (this.deleteSelected()) ev.preventDefault()
    } else if (ev.key === 'Escape') {
      this.deselectAll()
      ev.preventDefault()
    }
  }
}
