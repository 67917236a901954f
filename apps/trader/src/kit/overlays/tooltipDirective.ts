import { createApp, reactive, type App, type Directive, type DirectiveBinding } from 'vue'
import TooltipRenderer from './TooltipRenderer.vue'
import { normalizeTooltipValue, type TooltipOptions } from './models'

type Value = string | TooltipOptions | null | undefined

interface Bound {
  app: App
  container: HTMLElement
  options: TooltipOptions
}

const bound = new WeakMap<HTMLElement, Bound>()

function update(b: Bound, binding: DirectiveBinding<Value>) {
  const next = normalizeTooltipValue(binding.value, binding.modifiers)
  const target = b.options as Record<string, unknown>
  for (const k of Object.keys(target)) if (!(k in next)) delete target[k]
  Object.assign(target, next)
}

/** v-tooltip="'Text'" or v-tooltip.bottom-end="{ content, delay }". */
export const tooltipDirective: Directive<HTMLElement, Value> = {
  mounted(el, binding) {
    const options = reactive(normalizeTooltipValue(binding.value, binding.modifiers)) as TooltipOptions
    const container = document.createElement('div')
    document.body.appendChild(container)
    const app = createApp(TooltipRenderer, { anchor: el, options })
    app.mount(container)
    bound.set(el, { app, container, options })
  },
  updated(el, binding) {
    const b = bound.get(el)
    if (b) update(b, binding)
  },
  beforeUnmount(el) {
    const b = bound.get(el)
    if (!b) return
    b.app.unmount()
    b.container.remove()
    bound.delete(el)
  },
}
