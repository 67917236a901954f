export interface ColumnFields {
  items: string
  range: string
  spacing: string
  x: string
  time: string
  center: string
  columnTime: string
}
/** The histogram fields the column drawing reads besides the column ones. */
export interface DrawFields extends ColumnFields {
  base: string
  y: string
  colour: string
  left: string
  right: string
}
interface Size {
  width: number
  height: number
}
type Ctx = Pick<CanvasRenderingContext2D, 'fillRect' | 'drawImage' | 'clearRect'> & { fillStyle: unknown }
/** A picture's context: it also takes pixels. */
type PictureCtx = Ctx & {
  createImageData(width: number, height: number): Pixels
  putImageData(image: Pixels, x: number, y: number): void
  getContextAttributes?(): { colorSpace?: string }
}
type Picture = { getContext(kind: '2d'): PictureCtx | null; width: number; height: number }
/** What the column writing needs of an ImageData. */
interface Pixels {
  width: number
  height: number
  data: Uint8ClampedArray
}
type Builds = Record<'production' | 'development', { from: string; to: string }>

export const REPAINT_CHANGES: Record<string, Builds>
export function patchRepaint(code: string, build: 'production' | 'development'): string
export function replaceEach(code: string, changes: Record<string, Builds>, build: 'production' | 'development', file: string): string
export function sameColumns(columns: object[] & { __spacing?: number; __ratio?: number }, data: object, ratio: number, fields: ColumnFields): boolean
export function stampColumns(columns: object[] & { __spacing?: number; __ratio?: number }, data: object, ratio: number, fields: ColumnFields): void
export function contextOf<C>(contexts: WeakMap<object, C>, canvas: { getContext(kind: '2d', options?: object): C | null }, options?: object): C | null
export function patchCanvasTarget(code: string): string
export function drawColumns(ctx: Ctx, data: object, columns: object[], ratio: number, fields: DrawFields): void
export function paintColumns(
  owner: { __columns?: unknown },
  ctx: Ctx,
  data: object,
  columns: object[],
  ratio: number,
  size: Size,
  fields: DrawFields,
  canvasFor: (width: number, height: number, ctx: Ctx, old: Picture | undefined) => Picture | null,
  opaque: (colour: unknown) => boolean,
  pixelOf: (colour: unknown, colorSpace: string) => number | null,
): void
export function writeColumns(image: Pixels, data: object, columns: object[], ratio: number, fields: DrawFields, pixelOf: (colour: unknown) => number | null): boolean
/** One repaint of the chart: how many have begun and the one running (0 outside one). */
interface Paint {
  count: number
  epoch: number
}
export function inPaint(paint: Paint, draw: () => void): void
export function staleInPaint(paint: Paint, view: { __paint?: number }): boolean
export function colourPixel(known: Map<string, number | null>, colour: unknown, colorSpace: string): number | null
export function opaqueColour(known: Map<unknown, boolean>, colour: unknown): boolean
/** `target` is a rendering target: an object with `useBitmapCoordinateSpace` and `useMediaCoordinateSpace` on its prototype. */
export function clearOnUse(target: object, canvas: { __holds?: boolean }): () => void
export function fillCopy(ctx: Pick<CanvasRenderingContext2D, 'fillRect' | 'globalCompositeOperation'> & { fillStyle: unknown }, x: number, y: number, width: number, height: number, colour: string): void
export function axisKey(
  bitmap: Size,
  media: Size,
  top: unknown,
  bottom: unknown,
  options: object,
  renderer: object,
  textColour: unknown,
  font: string,
  left: boolean,
  marks: object[],
  fields: { border: string; tick: string; padding: string; label: string; coord: string },
  opaque: (colour: unknown) => boolean,
): unknown[] | null
export function drawsOn(target: object, draw: () => void): boolean
export function paintAxisBase(
  owner: { __axisBase?: unknown },
  target: object,
  canvas: { width: number; height: number },
  key: unknown[] | null,
  background: () => void,
  below: () => void,
  ticks: () => void,
  canvasFor: (width: number, height: number, ctx: object, old: object | undefined) => { getContext(kind: '2d'): object | null } | null,
): void
