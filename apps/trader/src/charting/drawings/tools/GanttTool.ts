import type { PrimitivePaneViewZOrder, UTCTimestamp } from 'lightweight-charts'
import { ChartGantt as icon } from 'lucide-vue-next'
import { DrawingTool, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { SELECTION_COLOR, SYSTEM_FONT, type Painter } from '../painter'
import { asDrawingTime, type DrawingContext, type DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface GanttSegment {
  startTime: DrawingTime
  endTime: DrawingTime
  level: number
  label: string
  color: string
  category: string
}

export interface GanttOptions {
  segments: GanttSegment[]
  rowHeight: number
  rowSpacing: number
  fillOpacity: number
  borderWidth: number
  showLabels: boolean
  showGrid: boolean
}

export const GANTT_DEFAULTS: GanttOptions = {
  segments: [],
  rowHeight: 40,
  rowSpacing: 5,
  fillOpacity: 0.7,
  borderWidth: 2,
  showLabels: true,
  showGrid: true,
}

const FIRST_ROW_TOP = 50

/** Segments read from saved data; entries without both times are left out. */
export function readSegments(value: unknown): GanttSegment[] {
  if (!Array.isArray(value)) return []
  const out: GanttSegment[] = []
  for (const s of value) {
    const startTime = asDrawingTime(s?.startTime)
    const endTime = asDrawingTime(s?.endTime)
    if (startTime === null || endTime === null) continue
    out.push({
      startTime,
      endTime,
      level: Number.isFinite(s.level) ? Math.max(0, Math.floor(s.level)) : 0,
      label: String(s.label ?? ''),
      color: String(s.color ?? '#F59E0B'),
      category: String(s.category ?? ''),
    })
  }
  return out
}

/** Shortens a text with "..." until it fits `width`. */
export function fitText(text: string, width: number, measure: (s: string) => number): string {
  if (measure(text) <= width) return text
  for (let n = text.length - 1; n > 0; n--) {
    const candidate = `${text.slice(0, n)}...`
    if (measure(candidate) <= width) return candidate
  }
  return ''
}

/** Time ranges as bars in rows across the top of the chart. */
export class GanttTool extends DrawingTool<GanttOptions> {
  private segments: GanttSegment[]
  private highlighted: number | null = null

  constructor(ctx: DrawingContext, options: Partial<GanttOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, ganttTool.kind, { ...GANTT_DEFAULTS, segments: [] }, options)
    this.segments = (options.segments ?? []).map((s) => ({ ...s }))
  }

  protected override layer(): PrimitivePaneViewZOrder {
    return 'top'
  }

  addSegment(segment: GanttSegment): void {
    this.segments.push({ ...segment })
    this.redraw()
    this.notifyUpdate(this.getSegments())
  }

  removeSegment(index: number): void {
    if (index < 0 || index >= this.segments.length) return
    this.segments.splice(index, 1)
    if (this.highlighted !== null) this.highlighted = null
    this.redraw()
    this.notifyUpdate(this.getSegments())
  }

  getSegments(): GanttSegment[] {
    return this.segments.map((s) => ({ ...s }))
  }

  private rowTop(level: number): number {
    return FIRST_ROW_TOP + level * (this.options.rowHeight + this.options.rowSpacing)
  }

  private segmentBox(s: GanttSegment) {
    const x1 = this.x(s.startTime)
    const x2 = this.x(s.endTime)
    if (x1 === null || x2 === null) return null
    return { x: Math.min(x1, x2), y: this.rowTop(s.level), width: Math.abs(x2 - x1), height: this.options.rowHeight }
  }

  protected paint(p: Painter): void {
    const o = this.options
    if (o.showGrid && this.segments.length > 0) {
      const highest = Math.max(...this.segments.map((s) => s.level))
      for (let k = 0; k <= highest + 1; k++) p.line(0, this.rowTop(k), p.width, this.rowTop(k), { color: 'rgba(200, 200, 200, 0.3)', width: 1 })
    }
    this.segments.forEach((s, i) => {
      const box = this.segmentBox(s)
      if (!box) return
      const alpha = i === this.highlighted ? Math.min(1, o.fillOpacity + 0.2) : o.fillOpacity
      p.rect(box.x, box.y, box.width, box.height, { color: s.color, alpha }, o.borderWidth > 0 ? { color: this.selected ? SELECTION_COLOR : s.color, width: o.borderWidth } : null)
      if (o.showLabels && s.label) {
        const font = { size: 11, family: SYSTEM_FONT }
        const text = fitText(s.label, box.width - 12, (t) => p.measure(t, font))
        if (text) p.text(text, box.x + 6, box.y + box.height / 2, { ...font, color: '#ffffff', baseline: 'middle' })
      }
    })
  }

  hitTest(x: number, y: number): boolean {
    const i = this.segments.findIndex((s) => {
      const b = this.segmentBox(s)
      return !!b && x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height
    })
    const hit = i < 0 ? null : i
    if (hit !== this.highlighted) {
      this.highlighted = hit
      this.redraw()
    }
    return hit !== null
  }

  hitTestEndpoint(): DragHandle | null {
    return null
  }

  serialize(): SerializedDrawing {
    const { rowHeight, rowSpacing, fillOpacity, borderWidth, showLabels, showGrid } = this.options
    return {
      id: this.id,
      type: ganttTool.id,
      points: [],
      style: { rowHeight, rowSpacing, fillOpacity, borderWidth, showLabels, showGrid },
      extra: { segments: this.getSegments() },
    }
  }
}

export const createGanttTool = (ctx: DrawingContext, options: ToolOptions<typeof GanttTool> = {}) => new GanttTool(ctx, options).attach()

export const ganttTool = defineDrawingTool({
  id: 'gantt',
  kind: 'gantt',
  name: 'Timeline',
  description: 'Visualize time ranges',
  category: 'shape',
  apiFunction: 'createGanttTool',
  icon,
  failure: 'Error creating Timeline:',
  create: createGanttTool,
  restore: (ctx, saved) => createGanttTool(ctx, { ...saved.common, segments: readSegments(saved.extra.segments) }),
  // A timeline's geometry is its segments.
  hasGeometry: (data) => Array.isArray(data.extra?.segments) && data.extra.segments.length > 0,
  start: (s) => {
    const last = s.lastCandle()
    const start = last ? last.ts / 1000 : Math.floor(Date.now() / 1000)
    s.add(
      createGanttTool(s.ctx, {
        segments: [{ startTime: start as UTCTimestamp, endTime: (start + 3600) as UTCTimestamp, level: 0, label: 'Timeline', color: '#F59E0B', category: 'planning' }],
        rowHeight: 40,
        rowSpacing: 5,
        fillOpacity: 0.7,
        showLabels: true,
      }),
    )
  },
})
