// The interface is sized in rem: the zoom is the root font size in pixels.
export const ZOOM_KEY = 'app-zoom-level'
export const ZOOM_DEFAULT = 13
export const ZOOM_MIN = 10
export const ZOOM_MAX = 20

export function getZoomLevel(): number {
  const stored = localStorage.getItem(ZOOM_KEY)
  if (stored === null) return ZOOM_DEFAULT
  const level = Number(stored)
  return Number.isFinite(level) ? level : ZOOM_DEFAULT
}

export function applyZoomLevel(level: number): void {
  document.documentElement.style.fontSize = `${level}px`
  localStorage.setItem(ZOOM_KEY, String(level))
}

export function stepZoom(direction: 1 | -1): void {
  applyZoomLevel(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, getZoomLevel() + direction)))
}

export function resetZoom(): void {
  applyZoomLevel(ZOOM_DEFAULT)
}

/** Footer text for a level: "" at 100 %, else the rounded percentage. */
export function zoomPercent(level: number): number {
  return Math.round((level / ZOOM_DEFAULT) * 100)
}
