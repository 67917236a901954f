import type { MouseEventParams, Time } from 'lightweight-charts'
import type { IconDefinition } from '@/kit'
import type { DrawingTool, SerializedDrawing } from './DrawingTool'
import type { ManagedTool } from './DrawingToolsManager'
import type { PipConfig } from './geometry'
import type { SavedDrawing } from './saved'
import type { DrawingContext } from './scale'

export type DrawingToolCategory = 'trading' | 'fibonacci' | 'line' | 'shape' | 'annotation'

/** The part of a candle the drawings use: its time (ms) and close. */
export interface DrawingCandle {
  ts: number
  c: number
}

/** What a tool still being placed gives up when another tool starts. */
export interface Pending {
  cancel(): void
}

/** What a tool's start is given by the chart it starts on. */
export interface ToolStart {
  readonly ctx: DrawingContext
  /** Registers the tool with the chart's manager and lists it; returns its key. */
  add(tool: ManagedTool): string
  /** Registers without listing (the strokes of a brush). */
  register(tool: ManagedTool): string
  remove(key: string): void
  /** Becomes what the next start cancels. */
  setPending(pending: Pending): void
  /** Listens to chart clicks until `accept` takes one; that listener is what the next start cancels. */
  nextClick(accept: (param: MouseEventParams<Time>) => boolean, onCancel?: () => void): void
  /** Logs a failure of this tool's start under the tool's failure text. */
  failed(error: unknown): void
  /** The pip of the chart's price step. */
  pip(): PipConfig
  lastCandle(): DrawingCandle | null
  /** Brush mode: the chart keeps the brush until `stopBrush`. */
  brushActive(): boolean
  startBrush(tool: BrushMode, key: string): void
  /** Keys typed next go into this text. */
  startTyping(tool: ManagedTool & TypedText, key: string): void
}

/** What brush mode needs of the brush. */
export type BrushMode = ManagedTool & { isDrawingModeActive(): boolean; stopDrawingMode(): void }

/** What typing needs of a text tool. */
export interface TypedText {
  setText(text: string): void
  setEditing(editing: boolean): void
  containsPoint(x: number, y: number): boolean
  isRemoved(): boolean
}

/**
 * Everything about one drawing tool. `id` is what the toolbars send to start
 * it and the type its saved drawings carry; `kind` is the live tool's `type`,
 * which also starts its drawings' ids.
 */
export interface DrawingToolDefinition {
  readonly id: string
  readonly kind: string
  readonly name: string
  readonly description: string
  readonly category: DrawingToolCategory
  /** The name of `create` as the catalogue shows it. */
  readonly apiFunction: string
  readonly icon: IconDefinition
  /** Logged with the error when starting fails. */
  readonly failure: string
  create(ctx: DrawingContext, options?: object): DrawingTool
  /** Builds the complete drawing a saved entry describes. */
  restore(ctx: DrawingContext, saved: SavedDrawing): DrawingTool
  /** Starts placing a new drawing on a chart. */
  start(s: ToolStart): void
  /** Whether a saved drawing without points still has something to draw. */
  hasGeometry?(data: SerializedDrawing): boolean
}

export function defineDrawingTool(definition: DrawingToolDefinition): DrawingToolDefinition {
  return Object.freeze(definition)
}

/** The options argument of a tool's constructor. */
export type ToolOptions<T extends abstract new (...args: any) => unknown> = NonNullable<ConstructorParameters<T>[1]>

/** A tool placed by clicks; given up when another tool starts before it is complete. */
export function byClicks(make: (s: ToolStart) => ManagedTool & { isComplete(): boolean }): (s: ToolStart) => void {
  return (s) => {
    const tool = make(s)
    const key = s.add(tool)
    s.setPending({
      cancel: () => {
        if (!tool.isComplete()) s.remove(key)
      },
    })
  }
}
