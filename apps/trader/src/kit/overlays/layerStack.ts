// One stack of open floating parts per page. Escape and an outside pointer
// press go to the top-most open part only; a part opened from inside another
// is its child, and a press inside a child counts as inside the parent.

export interface LayerOptions {
  parent?: FloatingLayer | null
  /** Elements that belong to the part (panel, anchor ...); a press inside them is not outside. */
  contains?: (target: Node) => boolean
  onEscape?: (event: KeyboardEvent) => void
  onOutside?: (event: PointerEvent | MouseEvent) => void
}

export interface FloatingLayer {
  readonly id: number
  readonly parent: FloatingLayer | null
  options: LayerOptions
  close(): void
  readonly isOpen: boolean
}

const stack: FloatingLayer[] = []
let nextId = 1
let installedOn: Document | null = null

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.defaultPrevented) return
  const top = stack[stack.length - 1]
  if (!top?.options.onEscape) return
  top.options.onEscape(event)
}

function insideTree(layer: FloatingLayer, target: Node): boolean {
  if (layer.options.contains?.(target)) return true
  return stack.some((l) => l.parent === layer && insideTree(l, target))
}

function onPointerDown(event: PointerEvent | MouseEvent) {
  const top = stack[stack.length - 1]
  if (!top?.options.onOutside) return
  const target = event.target as Node | null
  if (target && insideTree(top, target)) return
  top.options.onOutside(event)
}

function install() {
  if (installedOn || typeof document === 'undefined') return
  installedOn = document
  document.addEventListener('keydown', onKeyDown, true)
  document.addEventListener('pointerdown', onPointerDown, true)
}

function uninstall() {
  if (!installedOn) return
  installedOn.removeEventListener('keydown', onKeyDown, true)
  installedOn.removeEventListener('pointerdown', onPointerDown, true)
  installedOn = null
}

export function openLayer(options: LayerOptions): FloatingLayer {
  let open = true
  const layer: FloatingLayer = {
    id: nextId++,
    parent: options.parent ?? null,
    options,
    get isOpen() { return open },
    close() {
      if (!open) return
      open = false
      // Children go with their parent.
      for (const child of stack.filter((l) => l.parent === layer)) child.close()
      const i = stack.indexOf(layer)
      if (i >= 0) stack.splice(i, 1)
      if (stack.length === 0) uninstall()
    },
  }
  stack.push(layer)
  install()
  return layer
}

export function topLayer(): FloatingLayer | null {
  return stack[stack.length - 1] ?? null
}

export function openLayerCount(): number {
  return stack.length
}

/** True when `target` lies inside an open layer or any of its descendants. */
export function isInsideLayer(layer: FloatingLayer, target: Node): boolean {
  return insideTree(layer, target)
}
