// Resolves once the image at `source` is decoded and ready to paint, or once
// it turned out it cannot be; never rejects.
export function preloadImage(source: string): Promise<void> {
  const image = new Image();
  image.src = source;
  return image.decode().then(
    () => undefined,
    () => undefined,
  );
}
