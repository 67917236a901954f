export interface ColumnFields {
  items: string
  range: string
  spacing: string
  x: string
  time: string
  center: string
  columnTime: string
}
type Builds = Record<'production' | 'development', { from: string; to: string }>

export const REPAINT_CHANGES: Record<string, Builds>
export function patchRepaint(code: string, build: 'production' | 'development'): string
export function sameColumns(columns: object[] & { __spacing?: number; __ratio?: number }, data: object, ratio: number, fields: ColumnFields): boolean
export function stampColumns(columns: object[] & { __spacing?: number; __ratio?: number }, data: object, ratio: number, fields: ColumnFields): void
export function contextOf<C>(contexts: WeakMap<object, C>, canvas: { getContext(kind: '2d', options?: object): C | null }, options?: object): C | null
export function patchCanvasTarget(code: string): string
