// Colour texts judged and converted by the page's own engine.

/** Whether the style engine accepts the text as a colour value. */
export function isValidColor(text: string | null | undefined): boolean {
  if (!text || !text.trim()) return false
  if (typeof CSS !== 'undefined' && typeof CSS.supports === 'function') return CSS.supports('color', text)
  if (typeof document === 'undefined') return false
  const probe = document.createElement('span').style
  probe.color = text
  return probe.color !== ''
}

let surface: CanvasRenderingContext2D | null | undefined

function pixelSurface(): CanvasRenderingContext2D | null {
  if (surface !== undefined) return surface
  try {
    const canvas = document.createElement('canvas')
    canvas.width = 1
    canvas.height = 1
    surface = canvas.getContext('2d', { willReadFrequently: true })
  } catch {
    surface = null
  }
  return surface
}

/** The colour drawn on a 1×1 surface and read back; alpha is dropped. Null when invalid or no surface. */
export function colorToRgb(text: string): [number, number, number] | null {
  if (!isValidColor(text)) return null
  const ctx = pixelSurface()
  if (!ctx) return null
  ctx.clearRect(0, 0, 1, 1)
  ctx.fillStyle = '#000000'
  ctx.fillStyle = text
  ctx.fillRect(0, 0, 1, 1)
  const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data
  return [r ?? 0, g ?? 0, b ?? 0]
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0')

/** "hex" gives #rrggbb, "rgb" gives rgb(r, g, b), anything else keeps the text. */
export function convertColor(text: string, format: string): string {
  if (format !== 'hex' && format !== 'rgb') return text
  const rgb = colorToRgb(text)
  if (!rgb) return text
  const [r, g, b] = rgb
  return format === 'hex' ? `#${hex2(r)}${hex2(g)}${hex2(b)}` : `rgb(${r}, ${g}, ${b})`
}
