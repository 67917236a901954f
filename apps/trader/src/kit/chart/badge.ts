// The value badge: page markup over the canvas, moved by a transform so its
// text stays crisp and is never redrawn into the canvas pixels.

const SVG = 'http://www.w3.org/2000/svg'
export const BADGE_HEIGHT = 22
export const BADGE_TAIL = 5

/** Pill outline of a body `width` wide; with a tail its left end is a point at mid-height. */
export function badgePath(width: number, tail: boolean): string {
  const h = BADGE_HEIGHT
  const r = h / 2
  if (!tail) return `M${r},0 H${width - r} A${r},${r} 0 0 1 ${width - r},${h} H${r} A${r},${r} 0 0 1 ${r},0 Z`
  const t = BADGE_TAIL
  const x0 = t
  const x1 = t + width
  const corner = Math.min(r, width / 2)
  // From the bottom edge into the point and back to the top edge, mirrored.
  return [
    `M${x0 + 4},0`,
    `H${x1 - corner}`,
    `A${corner},${r} 0 0 1 ${x1 - corner},${h}`,
    `H${x0 + 4}`,
    `C${t + 2},${h} 3,${r + 2.5} 0,${r}`,
    `C3,${r - 2.5} ${t + 2},0 ${x0 + 4},0`,
    'Z',
  ].join(' ')
}

export class BadgeElement {
  readonly root: HTMLDivElement
  private readonly svg: SVGSVGElement
  private readonly path: SVGPathElement
  private readonly label: HTMLSpanElement
  private shownText = ''
  private shownShape = ''

  constructor(container: HTMLElement, font: string) {
    const doc = container.ownerDocument
    this.root = doc.createElement('div')
    this.root.setAttribute('data-slot', 'chart-badge')
    this.root.setAttribute('aria-hidden', 'true')
    Object.assign(this.root.style, {
      position: 'absolute',
      left: '0px',
      top: '0px',
      height: `${BADGE_HEIGHT}px`,
      pointerEvents: 'none',
      display: 'none',
      willChange: 'transform',
    })
    this.svg = doc.createElementNS(SVG, 'svg')
    Object.assign(this.svg.style, { position: 'absolute', left: '0px', top: '0px', overflow: 'visible' })
    this.svg.setAttribute('height', String(BADGE_HEIGHT))
    this.path = doc.createElementNS(SVG, 'path')
    this.svg.appendChild(this.path)
    this.label = doc.createElement('span')
    Object.assign(this.label.style, {
      position: 'absolute',
      top: '0px',
      lineHeight: `${BADGE_HEIGHT}px`,
      font,
      whiteSpace: 'nowrap',
    })
    this.root.append(this.svg, this.label)
    container.appendChild(this.root)
  }

  hide() {
    if (this.root.style.display !== 'none') this.root.style.display = 'none'
  }

  /** Places the badge with its text starting at textX and its centre at y. */
  show(o: {
    text: string
    textX: number
    y: number
    width: number
    tail: boolean
    fill: string
    textColor: string
    shadow: string | null
    opacity: number
  }) {
    const style = this.root.style
    if (style.display === 'none') style.display = 'block'
    const bodyWidth = o.width + 20
    const shape = `${bodyWidth.toFixed(1)}:${o.tail}`
    if (shape !== this.shownShape) {
      this.shownShape = shape
      this.path.setAttribute('d', badgePath(bodyWidth, o.tail))
      const full = String(bodyWidth + (o.tail ? BADGE_TAIL : 0))
      this.svg.setAttribute('width', full)
      this.root.style.width = `${full}px`
      this.label.style.left = `${(o.tail ? BADGE_TAIL : 0) + 10}px`
    }
    if (o.text !== this.shownText) {
      this.shownText = o.text
      this.label.textContent = o.text
    }
    this.path.setAttribute('fill', o.fill)
    this.label.style.color = o.textColor
    this.svg.style.filter = o.shadow ? `drop-shadow(0 1px 4px ${o.shadow})` : ''
    style.opacity = String(o.opacity)
    const left = o.textX - 10 - (o.tail ? BADGE_TAIL : 0)
    style.transform = `translate(${left.toFixed(2)}px, ${(o.y - BADGE_HEIGHT / 2).toFixed(2)}px)`
  }

  get text() {
    return this.shownText
  }

  remove() {
    this.root.remove()
  }
}
