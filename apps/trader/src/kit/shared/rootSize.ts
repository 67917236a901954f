import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

/** The root font size the kit's pixel figures are given at; the page's zoom changes it. */
export const ROOT_PX = 13

const readRoot = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || ROOT_PX

/** How much larger than at ROOT_PX the page is drawn, followed as the root font size changes. */
export function useRootScale(): Ref<number> {
  const scale = ref(readRoot() / ROOT_PX)
  let observer: MutationObserver | null = null
  onMounted(() => {
    scale.value = readRoot() / ROOT_PX
    observer = new MutationObserver(() => { scale.value = readRoot() / ROOT_PX })
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class'] })
  })
  onBeforeUnmount(() => observer?.disconnect())
  return scale
}
