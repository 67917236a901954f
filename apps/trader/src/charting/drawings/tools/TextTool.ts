import type { MouseEventParams, Time } from 'lightweight-charts'
import { Type as icon } from 'lucide-vue-next'
import { DrawingTool, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { near } from '../geometry'
import { SELECTION_COLOR, type Painter } from '../painter'
import type { DrawingContext, DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'
import { eventPoint } from '../TwoClickPlacement'

export interface TextOptions {
  time: DrawingTime | null
  price: number | null
  text: string
  fontSize: number
  fontFamily: string
  textColor: string
  backgroundColor: string
  backgroundOpacity: number
  padding: number
  borderColor: string
  borderWidth: number
  textAlign: 'left' | 'center' | 'right'
  maxWidth: number
  onTextChange?: (text: string) => void
}

export const TEXT_DEFAULTS: TextOptions = {
  time: null,
  price: null,
  text: 'Double-click to edit',
  fontSize: 14,
  fontFamily: 'Arial, sans-serif',
  textColor: '#FFFFFF',
  backgroundColor: '#2962FF',
  backgroundOpacity: 0.8,
  padding: 8,
  borderColor: '#2962FF',
  borderWidth: 1,
  textAlign: 'left',
  maxWidth: 200,
}

export const TEXT_PLACEHOLDER = 'Type here...'

/** Wraps at spaces into lines no wider than `maxWidth`; a longer single word keeps its own line. */
export function wrapText(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = []
  let line = ''
  for (const word of text.split(' ')) {
    const candidate = line === '' ? word : `${line} ${word}`
    if (line !== '' && measure(candidate) > maxWidth) {
      lines.push(line)
      line = word
    } else {
      line = candidate
    }
  }
  lines.push(line)
  return lines
}

/** A text is left empty when nothing but spaces or the placeholder was typed. */
export function isBlankText(text: string): boolean {
  return text.trim() === '' || text === TEXT_PLACEHOLDER
}

export class TextTool extends DrawingTool<TextOptions> {
  private editing = false
  /** The box as last painted, in layout pixels relative to the anchor. */
  private paintedSize: { width: number; height: number } | null = null

  constructor(ctx: DrawingContext, options: Partial<TextOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, textTool.kind, TEXT_DEFAULTS, options)
  }

  isComplete(): boolean {
    return this.options.time !== null && this.options.time !== undefined && this.options.price !== null && Number.isFinite(this.options.price)
  }

  getText(): string {
    return this.options.text
  }

  setText(text: string): void {
    this.options.text = text
    this.paintedSize = null
    this.redraw()
    this.options.onTextChange?.(text)
  }

  setPosition(time: DrawingTime | null, price: number): void {
    this.options.time = time
    this.options.price = price
    this.redraw()
    this.notifyUpdate()
  }

  getTime(): DrawingTime | null {
    return this.options.time
  }

  getPrice(): number | null {
    return this.options.price
  }

  getOptions(): TextOptions {
    return { ...this.options }
  }

  setEditing(editing: boolean): void {
    if (this.editing === editing) return
    this.editing = editing
    if (editing) this.ctx.chart.subscribeClick(this.onClick)
    else this.ctx.chart.unsubscribeClick(this.onClick)
    this.redraw()
  }

  isEditing(): boolean {
    return this.editing
  }

  /** Whether a point lies inside the text's box. */
  containsPoint(x: number, y: number): boolean {
    return this.hitTest(x, y)
  }

  private readonly onClick = (param: MouseEventParams<Time>): void => {
    if (!this.editing || !param.point || this.containsPoint(param.point.x, param.point.y)) return
    this.setEditing(false)
    if (isBlankText(this.options.text)) this.remove()
  }

  protected override dispose(): void {
    this.setEditing(false)
  }

  private anchor() {
    return this.isComplete() ? this.px({ time: this.options.time, price: this.options.price as number }) : null
  }

  protected paint(p: Painter): void {
    const a = this.anchor()
    if (!a) return
    const o = this.options
    const font = { size: o.fontSize, family: o.fontFamily }
    const lines = wrapText(o.text, o.maxWidth, (s) => p.measure(s, font))
    const widths = lines.map((l) => p.measure(l, font))
    const lineHeight = o.fontSize * 1.2
    const width = Math.max(0, ...widths) + o.padding * 2
    const height = lines.length * lineHeight + o.padding * 2
    this.paintedSize = { width, height }
    const border = this.selected ? { color: SELECTION_COLOR, width: o.borderWidth * 2 } : this.hovered ? { color: '#FFFFFF', width: o.borderWidth } : { color: o.borderColor, width: o.borderWidth }
    p.rect(a.x, a.y, width, height, { color: o.backgroundColor, alpha: o.backgroundOpacity }, border.width > 0 ? border : null)
    lines.forEach((line, i) => {
      const inner = width - o.padding * 2
      const x = o.textAlign === 'center' ? a.x + o.padding + inner / 2 : o.textAlign === 'right' ? a.x + width - o.padding : a.x + o.padding
      p.text(line, x, a.y + o.padding + lineHeight * (i + 0.5), { ...font, color: o.textColor, align: o.textAlign, baseline: 'middle' })
    })
    if (this.selected) p.handle(a.x, a.y, SELECTION_COLOR)
  }

  hitTest(x: number, y: number): boolean {
    const a = this.anchor()
    if (!a) return false
    const o = this.options
    // Before the first paint, a one-line estimate of the box.
    const size = this.paintedSize ?? {
      width: Math.min(o.text.length * 0.6 * o.fontSize, o.maxWidth) + o.padding * 2,
      height: o.fontSize + o.padding * 2,
    }
    return x >= a.x && x <= a.x + size.width && y >= a.y && y <= a.y + size.height
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return near(this.anchor(), x, y, 10) ? 'anchor' : null
  }

  updateDrag(time: DrawingTime, price: number): void {
    if (this.dragHandle === 'anchor') this.setPosition(time, price)
  }

  serialize(): SerializedDrawing {
    const { time, price, fontSize, fontFamily, textColor, backgroundColor, backgroundOpacity, padding, borderColor, borderWidth, textAlign, maxWidth, text } = this.options
    return {
      id: this.id,
      type: textTool.id,
      points: [{ time: time ?? null, price: price !== null && Number.isFinite(price) ? price : 0 }],
      style: { fontSize, fontFamily, textColor, backgroundColor, backgroundOpacity, padding, borderColor, borderWidth, textAlign, maxWidth },
      extra: { text },
    }
  }
}

export const createTextTool = (ctx: DrawingContext, options: ToolOptions<typeof TextTool> = {}) => new TextTool(ctx, options).attach()

export const textTool = defineDrawingTool({
  id: 'text',
  kind: 'text-tool',
  name: 'Text',
  description: 'Add text annotations',
  category: 'annotation',
  apiFunction: 'createTextTool',
  icon,
  failure: 'Error creating Text:',
  create: createTextTool,
  restore: (ctx, saved) => {
    const p = saved.point(0)
    return createTextTool(ctx, { ...saved.common, time: p.time, price: p.price, text: saved.text('text') })
  },
  // Placed at the next click; what is typed next becomes its text.
  start: (s) =>
    s.nextClick((param) => {
      const p = eventPoint(s.ctx.series, param)
      if (!p) return false
      try {
        const tool = createTextTool(s.ctx, {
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
        s.startTyping(tool, s.add(tool))
      } catch (error) {
        s.failed(error)
      }
      return true
    }),
})
